// ConversionJob::prepareDestination: the destination folder made ready for a
// conversion (created or, after the user's consent, emptied) and locked.
#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "conversion/destination/destination_contents.h"
#include "conversion/destination/empty_folder.h"
#include "conversion/job/conversion_job.h"
#include "conversion/job/progress_line.h"
#include "conversion/job/start_captions.h"
#include "model/utf8.h"

namespace migrel {

namespace fs = std::filesystem;

ConversionJob::PrepareResult ConversionJob::prepareDestination(const std::u16string& folder,
                                                               ConversionUi& ui,
                                                               bool refuseForeignEntries) {
  const fs::path path = fs::path(folder);
  std::error_code ec;
  const bool exists = fs::exists(fs::symlink_status(path, ec));
  if (exists && !fs::is_directory(path, ec)) {
    // Nothing to empty and nothing to create: say so before asking anything.
    ui.showError(u"Failed to create the destination storage folder.\n" + path.u16string() +
                     u": a file of that name exists; it is not a folder.",
                 u"Creating Destination Storage Folder");
    return PrepareResult::Failed;
  }
  if (!exists) {
    const std::error_code made = files_.createFolders(path);
    if (made || !fs::is_directory(path, ec)) {
      // The fixed line, and beneath it the folder and why.
      ui.showError(u"Failed to create the destination storage folder.\n" + path.u16string() +
                       u": " + fromUtf8(made ? made.message() : "it is not a folder"),
                   u"Creating Destination Storage Folder");
      return PrepareResult::Failed;
    }
  }
  // One conversion at a time per destination, from before it is emptied.
  std::string failure;
  if (const auto locked = lock_.acquire(path, failure, !refuseForeignEntries);
      locked != DestinationLock::Outcome::Taken) {
    ui.showError((locked == DestinationLock::Outcome::InUse
                      ? u"The destination storage folder is in use.\n"
                      : u"The destination storage folder cannot be locked for the conversion.\n") +
                     fromUtf8(failure),
                 kDestinationCaption);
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
