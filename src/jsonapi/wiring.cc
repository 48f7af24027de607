/*
 * Registers VALIDATORJSON as the router's JSON processor.
 */
#include "jsonapi/wiring.h"

#include "jsonapi/json_frame.h"

namespace kelmar {

void InstallJsonProtocol(Processors* processors) {
  processors->validator_json = VALIDATORJSON;
}

}  // namespace kelmar
