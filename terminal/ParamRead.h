#pragma once
// The parameter dialog's read of one terminal: the basic and advanced blocks and, on
// families 8 and 9, the management record, in one connection.
#include "terminal/TerminalParams.h"
#include "terminal/WindowLink.h"
#include <QString>

struct TParamReading {
    TTerminalParams Basic;
    TAdvancedParams Advanced;
    QString Password;     // basic password code as text; family 8: the management password
    QString AddCard;      // family 9
    QString DeleteCard;   // family 9
};

// Connects to the terminal of the row, makes sure of its model, reads and disconnects.
// Any failure adds the line Msg42 "连接不到机器" (after the routines' own lines), marks
// the row offline and leaves the link closed; reading is then partly filled and is not
// to be shown. A link opened by another run is left alone (and the row with it).
bool ReadParamsFromRow(WindowLink& form, int row, int deviceType, TParamReading& reading);
