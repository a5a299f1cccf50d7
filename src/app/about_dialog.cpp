/*
 * Builds the whole dialog in its constructor: a version line above an OK button that closes it
 * through accept(), all measured in units of the dialog's own font.
 */
#include "app/about_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialog_units.h"

// The build passes the project's version; one number for both programs.
#ifndef MIGREL_VERSION
#define MIGREL_VERSION "unknown"
#endif

namespace migrel {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Migrel"));
  // This call replaces the whole set of window flags, so the title bar and close button must be
  // named here to be kept.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  const DialogUnits units(font());

  auto* text = new QLabel(QStringLiteral("Migrel, Version " MIGREL_VERSION), this);
  text->setObjectName(QStringLiteral("versionLabel"));
  text->setTextFormat(Qt::PlainText);  // shown as it is, no mnemonic
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  ok->setMinimumWidth(units.x(50));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(units.x(7), units.y(7), units.x(7), units.y(7));
  layout->addWidget(text);
  layout->addStretch(1);
  layout->addWidget(ok, 0, Qt::AlignRight);
  // For a font with letters 6 pixels wide on average and 16 high, this is 144 * 6 / 4 = 216 by 57
  // * 16 / 8 = 114 pixels.
  setFixedSize(units.x(144), units.y(57));
}

}  // namespace migrel
