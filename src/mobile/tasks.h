// Warehouse tasks: handhelds list the open tasks addressed to them
// ("MISTAREAS"), open a work record for a task ("INICIAGRABATAREA"), record
// counted lines ("GRABATAREADET") and finish the record ("FINGRABATAREA").
// Tasks (PDATAREA, PDATAREAD) are prepared by the back office; work records
// (PDALOCE) and their lines (PDALOCD) are written here. Dates and seconds
// are the database server's (FEHORASER).
//
// A work record may be opened or written only for the systems "INVENTARIO"
// and "CARGA" (compared after trimming). A work record is named by the pair
// (work id, system): it exists when PDALOCE holds IDLOCE = the id with that
// SISTEMA and the system is one of those two.
//
// Decision: a task or work id is 1 to 9 digits (surrounding blanks
// trimmed); anything else names no task or work record. Sound change: ids
// enter SQL unquoted only as digits (as written, "5+1" opened a work record
// for task 6 after checking task 5, and "3 OR 1=1" finished every work
// record); every quoted value has its quotes doubled.
//
// Threads: the commands may run on several workers at once, each on its own
// context and connection. Every write is a single statement, so no write of
// one command can be seen half done by another.
#ifndef KELMAR_MOBILE_TASKS_H_
#define KELMAR_MOBILE_TASKS_H_

#include <string>
#include <string_view>

#include "mobile/command_table.h"

namespace kelmar {

// The id as digits when `text`, trimmed, is 1 to 9 digits; else empty.
std::string TaskIdDigits(std::string_view text);

// The LIKE pattern '%|' + code + '|%' with "%", "_" and "[" bracketed so
// they stand for themselves.
std::string AddresseePattern(std::string_view code);

// "MISTAREAS": tokens 2 addressee, 3 system. The list reply
// "Accion|codigo|idTarea|" CR LF, then per task COMENTA, ACCION (as read,
// padded to their widths) and IDTAREA (whole), each followed by "|", and
// CR LF; then one more CR LF. The tasks are the active ones (ESTADO "A") of
// the system, addressed to everyone (DESTINAT empty), to exactly the
// trimmed addressee, or to a list of codes each followed by "|" holding it,
// that no closed work record (ESTADO "C") refers to; listed by IDTAREA.
//
// Sound changes: whole codes only (as written, H01 saw XH01's tasks, and an
// empty or "%" addressee saw every list); an empty addressee sees only the
// tasks for everyone; the derived table carries no lock hint, which SQL
// Server refuses there.
void CmdMisTareas(MobileRequest& request);

// "INICIAGRABATAREA": tokens 2 machine, 3 user, 4 task id ("0" is task 28),
// 5 system. Opens a work record for the task of that id and system:
// "1|" + its IDLOCE + "|". Otherwise "0|no existe id de tarea indicado|";
// a refused system or a failed insert is logged {machine, user, task id,
// "", error} in "Comandos_con_error.txt".
void CmdIniciaGrabaTarea(MobileRequest& request);

// "GRABATAREADET": tokens 2 work id, 3 product, 4 unit, 5 quantity, 6 zone,
// 7 note, 8 system. For an unknown work record
// "0|trabajo indicado no existe|" + work id + "|"; with any of work id,
// product, unit or quantity empty (or blank) "0|valores vacios no
// permitidos|"; else a PDALOCD line (CANTIDAD sent as text for the database
// to convert) and " |ok|", which the router's trimming sends as "|ok|". A
// refused line answers "0|" + the driver's text + "|", logged {length,
// statement, error}.
void CmdGrabaTareaDet(MobileRequest& request);

// "FINGRABATAREA": tokens 2 work id, 3 system. Finishes the work record
// (ESTADO "T", FETERACC, HORATER): "1|trabajo terminado con exito|"; a
// failed update "0|error al tratar de terminar trabajo PDALOCE|", logged
// {work id, error}. An unknown work record answers
// "0|trabajo indicado no existe|" and, when the work id is not empty,
// records a problem line in PDALOCD (IDLOCE the id or 0, ETIQUETA 0,
// ESTADO "X", PROBLEMA "trabajo indicado no existe"), logged {number,
// label, "X", text, error} when refused.
//
// Decision: the problem line's ETIQUETA is 0. Sound change: a closed record
// (ESTADO "C") stays closed, with the same reply; finished again, its task
// would reappear in the lists.
void CmdFinGrabaTarea(MobileRequest& request);

}  // namespace kelmar

#endif  // KELMAR_MOBILE_TASKS_H_
