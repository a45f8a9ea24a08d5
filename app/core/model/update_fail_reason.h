// Why an installed update did not take effect, as the update helper reports it.
#pragma once

namespace tolvek {

enum class UpdateFailReason { inUse, noPermission, copyFailed, helperNotStarted, unknown };

}  // namespace tolvek
