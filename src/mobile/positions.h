// Positions: devices report where they are ("GPS") and ask where a mobile
// cell lies ("COORD"), answered from the cell cache PDACELL or, for a cell
// the cache lacks, by the cell locator (mobile/cell_locator.h).
//
// Threads: the commands may run on several workers at once, each on its own
// context and connection; they share no state.
#ifndef KELMAR_MOBILE_POSITIONS_H_
#define KELMAR_MOBILE_POSITIONS_H_

#include "mobile/command_table.h"

namespace kelmar {

// "GPS", "POSICIONGPS": tokens 2 machine, 3 seller, 4 position. Inserts a
// PDAGPS row (IDPDAENCA 0, FECHA today and HORA "hh:mm:ss" by ctx.clock)
// and answers "1|OK|".
//
// Sound change: a refused insert answers "0|error al grabar posicion|" and
// is logged in "Comandos_con_error.txt" {length, statement, error}, instead
// of "OK" for a position that was lost.
void CmdPosicionGps(MobileRequest& request);

// "COORD", "COORDENADAS": tokens 2 MCC, 3 MNC, 4 LAC, 5 cell id. Answers
// "1|" + the cell's latitude and longitude joined by "," (as the database
// converts them: SQL Server "-33.450000,-70.660000", the embedded engine
// "-33.45,-70.66") + "|", or "1|,|" when the cell's position is unknown.
// A cell the cache lacks is asked from the locator and its answer cached.
//
// Decisions: MCC, MNC and LAC must be 1 to 10 ASCII letters or digits and
// the cell id 1 to 20, or the answer is "1|,|" at once with nothing read,
// run or written. A locator answer that fails (see ParseLocatorAnswer) is
// not cached; {cell, reason} is logged and the answer is "1|,|".
//
// Sound changes: one cache row per cell (the insert adds the row only when
// none exists, under a key-range lock on SQL Server); a failed insert is
// logged {length, statement, error}.
void CmdCoordenadas(MobileRequest& request);

}  // namespace kelmar

#endif  // KELMAR_MOBILE_POSITIONS_H_
