#include "app/about_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/dialog_units.h"
#include "dialog/about_text.h"

// The build passes the project's version (one number for both programs) and
// the day it was configured.
#ifndef MIGREL_VERSION
#define MIGREL_VERSION "unknown"
#endif
#ifndef MIGREL_BUILD_DATE
#define MIGREL_BUILD_DATE "an unknown day"
#endif

namespace migrel {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Migrel"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  const DialogUnits units(font());

  auto* text = new QLabel(QStringLiteral("Migrel, Version " MIGREL_VERSION), this);
  text->setObjectName(QStringLiteral("versionLabel"));
  text->setTextFormat(Qt::PlainText);  // shown as it is, no mnemonic
  // On Linux the libraries are the system's: their licences lie with their
  // packages' documentation.
  auto* details = new QLabel(
      QString::fromStdU16String(aboutDetails(
          u"" MIGREL_BUILD_DATE, u"man migrel, and README.md with the docs folder of the sources",
          u"those of Qt, SQLite and the other libraries it uses, in "
          u"/usr/share/doc/<package>/copyright")),
      this);
  details->setObjectName(QStringLiteral("detailsLabel"));
  details->setTextFormat(Qt::PlainText);
  details->setWordWrap(true);
  details->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  ok->setMinimumWidth(units.x(50));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(units.x(7), units.y(7), units.x(7), units.y(7));
  layout->addWidget(text);
  layout->addSpacing(units.y(4));
  layout->addWidget(details);
  layout->addStretch(1);
  layout->addWidget(ok, 0, Qt::AlignRight);
  const int width = units.x(240);
  setFixedSize(width, layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                  : sizeHint().height());
}

}  // namespace migrel
