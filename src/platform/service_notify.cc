#include "platform/service_notify.h"

#include <systemd/sd-daemon.h>

namespace kelmar {

// NOTIFY_SOCKET stays in the environment (unset_environment 0): the stop
// notification needs it after the ready one. A notification that cannot be
// sent is not worth stopping for.
void NotifyReady() { ::sd_notify(0, "READY=1"); }

void NotifyStopping() { ::sd_notify(0, "STOPPING=1"); }

}  // namespace kelmar
