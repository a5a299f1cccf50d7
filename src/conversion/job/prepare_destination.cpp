// ConversionJob::prepareDestination: the destination folder made ready for a
// conversion (created or, after the user's consent, emptied) and locked.
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "conversion/destination/destination_contents.h"
#include "conversion/destination/destination_lock.h"
#include "conversion/destination/empty_folder.h"
#include "conversion/job/conversion_job.h"
#include "conversion/job/progress_line.h"
#include "conversion/job/start_captions.h"
#include "text/utf8.h"

namespace migrel {

namespace fs = std::filesystem;

namespace {

// Why the destination's lock was not taken (DestinationLock::acquire's
// `error` about `entry`), worded for the user: the fixed line, and beneath
// it the holder's process or the entry and the system's reason.
std::string lockRefusal(const std::error_code& error, const fs::path& entry,
                        const std::string& holder) {
  if (error == lockHeldError()) {
    return fmt::format(
        "The destination storage folder is in use.\n"
        "Another conversion into this folder is running (process {}).",
        holder);
  }
  std::string text =
      fmt::format("The destination storage folder cannot be locked for the conversion.\n{}: {}",
                  migrel::toUtf8(entry), error.message());
  // Refused, not replaced: say how to go on.
  if (error == migrel::notALockFileError()) {
    text += "; it is not used as the lock file.\nPass --force to delete it all the same.";
  }
  // What stops its removal, named.
  if (error == lockEntryUnremovableError()) {
    text += ":";
    for (const std::string& line : inspectDestination(entry).blockers) text += "\n  " + line;
  }
  return text;
}

}  // namespace

void ConversionJob::removeCreatedFolders() {
  // Deepest first; one that holds anything (the index of a start that got
  // that far) stays, and so does every folder above it.
  for (const fs::path& folder : createdFolders_) {
    std::error_code ec;
    if (!fs::is_empty(folder, ec) || ec || files_.remove(folder)) break;
  }
  createdFolders_.clear();
}

ConversionJob::PrepareResult ConversionJob::prepareDestination(const fs::path& path,
                                                               ConversionUi& ui,
                                                               bool refuseForeignEntries) {
  std::error_code ec;
  const bool exists = fs::exists(fs::symlink_status(path, ec));
  if (exists && !fs::is_directory(path, ec)) {
    // Nothing to empty and nothing to create: say so before asking anything.
    ui.showError(
        u"Failed to create the destination storage folder.\n" +
            fromUtf8(migrel::toUtf8(path) + ": a file of that name exists; it is not a folder."),
        u"Creating Destination Storage Folder");
    return PrepareResult::Failed;
  }
  if (!exists) {
    // The folders this start creates, deepest first: a failed start removes
    // them again while they are empty.
    createdFolders_.clear();
    fs::path missing = fs::absolute(path, ec).lexically_normal();
    while (missing.has_relative_path()) {
      std::error_code missingError;
      if (fs::exists(fs::symlink_status(missing, missingError))) break;
      if (missing.has_filename()) createdFolders_.push_back(missing);
      missing = missing.parent_path();
    }
    const std::error_code made = files_.createFolders(path);
    if (made || !fs::is_directory(path, ec)) {
      // The fixed line, and beneath it the folder and why.
      ui.showError(u"Failed to create the destination storage folder.\n" +
                       fromUtf8(migrel::toUtf8(path) + ": " +
                                (made ? made.message() : std::string("it is not a folder"))),
                   u"Creating Destination Storage Folder");
      return PrepareResult::Failed;
    }
  }
  // One conversion at a time per destination, from before it is emptied.
  fs::path lockEntry;
  if (const std::error_code error = lock_.acquire(path, lockEntry, !refuseForeignEntries)) {
    ui.showError(fromUtf8(lockRefusal(error, lockEntry, lock_.holder())), kDestinationCaption);
    return PrepareResult::Failed;
  }
  if (!exists) return PrepareResult::Prepared;

  const DestinationContents contents = inspectDestination(path, DestinationLock::kFileName);
  // An empty folder loses nothing: no question.
  if (contents.entries == 0) return PrepareResult::Prepared;
  if (refuseForeignEntries && contents.foreignCount > 0) {
    ui.showError(fromUtf8(foreignEntriesRefusal(contents)), kDestinationCaption);
    return PrepareResult::Failed;
  }
  // What would stop the emptying half-way stops it before it begins.
  if (const std::string refusal = obstaclesRefusal(contents, !refuseForeignEntries);
      !refusal.empty()) {
    ui.showError(fromUtf8(refusal), kDestinationCaption);
    return PrepareResult::Failed;
  }
  const std::string deleted = fmt::format(
      "{} entries ({}) will be deleted.",
      withThousands(static_cast<std::int64_t>(contents.entries)), formatSize(contents.bytes));
  if (contents.foreignCount > 0) {
    // Files of the user's own, not an earlier storage: a question of its
    // own that names them and counts what it names (a folder is one entry,
    // deleted with what it holds), answered with Cancel unless OK is chosen.
    const bool one = contents.foreignCount == 1;
    const std::string count = withThousands(static_cast<std::int64_t>(contents.foreignCount));
    const std::u16string question = fromUtf8(fmt::format(
        "The destination storage folder holds {} {} not part of a storage:{}\nThe conversion "
        "deletes everything in the folder ({}), folders with what they hold.\n\nDelete {} and "
        "convert?",
        count, one ? "entry that is" : "entries that are", foreignEntryList(contents),
        formatSize(contents.bytes), one ? "this entry" : "these " + count + " entries"));
    if (!timedAnswer([&] { return ui.confirmForeignEntries(question, kDestinationCaption); })) {
      return PrepareResult::Declined;
    }
  } else if (!timedAnswer([&] {
               return ui.confirm(
                   u"WARNING: All files that are currently in the destination "
                   u"folder will be deleted.\n" +
                       fromUtf8(deleted),
                   kDestinationCaption);
             })) {
    return PrepareResult::Declined;
  }
  // With --force, read-only attributes are cleared before the first deletion.
  for (const fs::path& entry : contents.readOnly) {
    if (const std::error_code error = files_.makeRemovable(entry)) {
      ui.showError(
          u"Failed to create the destination storage folder: the folder already exists "
          u"and is not empty.\n" +
              fromUtf8(fmt::format("{}: the read-only attribute cannot be cleared: {}",
                                   migrel::toUtf8(entry), error.message())),
          kDestinationCaption);
      return PrepareResult::Failed;
    }
  }
  fs::path failed;
  const EmptyingProgress removed = [&ui](std::size_t done, std::size_t total) {
    ui.showStep(fromUtf8(fmt::format("Emptying the destination: {} of {} entries",
                                     withThousands(static_cast<std::int64_t>(done)),
                                     withThousands(static_cast<std::int64_t>(total)))));
  };
  if (const std::error_code error =
          emptyFolder(path, files_, DestinationLock::kFileName, failed, removed)) {
    // The fixed line, and beneath it the entry that stayed and why.
    ui.showError(
        u"Failed to create the destination storage folder: the folder already exists "
        u"and is not empty.\n" +
            fromUtf8(fmt::format("{}: {}", migrel::toUtf8(failed), error.message())),
        kDestinationCaption);
    return PrepareResult::Failed;
  }
  return PrepareResult::Prepared;
}

}  // namespace migrel
