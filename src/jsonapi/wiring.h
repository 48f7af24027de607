// Hands the JSON protocol to the router. Called once at startup, before
// the workers start.
#ifndef KELMAR_JSONAPI_WIRING_H_
#define KELMAR_JSONAPI_WIRING_H_

#include "http/processors.h"

namespace kelmar {

// Sets processors->validator_json to VALIDATORJSON.
void InstallJsonProtocol(Processors* processors);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_WIRING_H_
