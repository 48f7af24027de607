// "/maquinas": the devices allowed to work (PDAMAQ rows of this system,
// SISTEMA empty), edited in place and saved as a change set.
//
// Threads: the console's thread, on the console's own connection.
#ifndef KELMAR_ADMIN_MACHINES_PAGE_H_
#define KELMAR_ADMIN_MACHINES_PAGE_H_

#include <string>
#include <vector>

#include "admin/console_page.h"

namespace kelmar {

// GET: the list plus empty rows. POST "guardar": applies the rows the
// operator changed, and only those, in one transaction: an emptied row is
// deleted, an edited one updated, a filled new one inserted. Devices
// registered meanwhile and rows of other systems are never touched, nor
// FECHACRE, BT1 and BT2 of rows left alone. A row with only one of user
// and machine is refused with its number and nothing is written.
ConsoleResponse MachinesPage(ConsoleEnv& env, const ConsoleRequest& request);

// One row of the form: its PDAMAQ id (empty for a new row), the values it
// was shown with and the values sent.
struct MachineRow {
  std::string id;
  std::string orig_user, orig_machine;
  std::string user, machine;
};

// The statements that apply `rows` (code page 1252 texts, trimmed), in
// order; or false with the reason (UTF-8) in *error when a row is half
// filled, too long, or its id is not a number.
bool MachineChanges(const std::vector<MachineRow>& rows,
                    std::vector<std::string>* statements, std::string* error);

}  // namespace kelmar

#endif  // KELMAR_ADMIN_MACHINES_PAGE_H_
