// The JSON protocol's command table: one row per command, in the order the
// protocol lists them. Command families (web_orders.cc, ...) provide the
// handlers; a row without a handler reads as an unknown command.
//
// Thread-safe: the table is constant.
#ifndef KELMAR_JSONAPI_COMMAND_TABLE_H_
#define KELMAR_JSONAPI_COMMAND_TABLE_H_

#include <span>
#include <string_view>

#include "jsonapi/json_frame.h"

namespace kelmar {

std::span<const JsonCommandRow> JsonCommandTable();

// The first row named `consulta` exactly (case-sensitive) that has a
// handler, or null.
const JsonCommandRow* FindJsonCommand(std::string_view consulta);

}  // namespace kelmar

#endif  // KELMAR_JSONAPI_COMMAND_TABLE_H_
