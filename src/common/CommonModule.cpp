// Shut-down of the module's open resources; the module state is defined inline in the header.
#include "common/CommonModule.h"

#include "common/ServerLog.h"
#include "platform/sqlite/SQLiteDatabase.h"

namespace CommonModule {

void closeOpenResources() {
  if (KDServerSQLiteDatabase) {
    KDServerSQLiteDatabase->Commit();
    KDServerSQLiteDatabase->Close();
  }
  closeServerLog();
}

}  // namespace CommonModule
