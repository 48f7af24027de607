// Tells the service manager (systemd, for a unit of Type=notify) how the
// server is doing. Without a service manager (no NOTIFY_SOCKET in the
// environment) every call does nothing, so the server runs the same by
// hand, in tests and under systemd.
//
// Thread-safe: each call sends one datagram.
#ifndef KELMAR_PLATFORM_SERVICE_NOTIFY_H_
#define KELMAR_PLATFORM_SERVICE_NOTIFY_H_

namespace kelmar {

// The listener is up and the server answers requests.
void NotifyReady();
// The server was told to stop and is finishing the requests it read.
void NotifyStopping();

}  // namespace kelmar

#endif  // KELMAR_PLATFORM_SERVICE_NOTIFY_H_
