// The storages a conversion job owns for its whole life (ConversionJob's
// private part, shared by the files that implement the job's start).
#pragma once

#include <memory>
#include <utility>

#include "conversion/job/conversion_job.h"
#include "conversion/source/originator_plan.h"
#include "index/storage_index.h"
#include "legacy/czr_storage_sqlite.h"
#include "platform/held_folder.h"
#include "writer/storage_writer.h"

namespace migrel {

struct ConversionJob::Storages {
  Storages(migrel::FileSystem& files, std::shared_ptr<migrel::WriterClock> clock)
      : writer(std::move(clock), files) {}

  CZRStorageSQLITE legacy;
  // The destination as its checks found it, held from then on for as long
  // as anything is written into it: the index and the writer refuse its
  // path once that leads elsewhere.
  migrel::HeldFolder destination;
  migrel::StorageIndex index;
  migrel::StorageWriter writer;
  // Which originators the sources become: planned after the source opened,
  // before the destination is touched.
  OriginatorPlan plan;

  // Closes whatever is open; each close is a no-op on what is closed.
  void closeAll() {
    index.close();
    legacy.Close();
    writer.close();
    destination.release();
  }
};

}  // namespace migrel
