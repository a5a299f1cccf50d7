#!/usr/bin/env python3
"""Validates JSON documents against a JSON schema: validate_json.py SCHEMA DOCUMENT...

Exit 0 when every document is valid; 1 with the first error of each invalid
one on stderr when one is not.
"""
import json
import sys

import jsonschema

with open(sys.argv[1], encoding="utf-8") as f:
    schema = json.load(f)
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
valid = True
for path in sys.argv[2:]:
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    try:
        validator.validate(document)
    except jsonschema.ValidationError as e:
        print(f"{path}: {e.message} at {list(e.absolute_path)}", file=sys.stderr)
        valid = False
sys.exit(0 if valid else 1)
