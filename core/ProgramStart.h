#pragma once
// The start that Horvane and EB8222_U share, made by each program block right after
// its application object and before its window: the PC's code page, learnt from the
// locale, in which the 8-bit text of settings, language, terminal and stick files is
// read; and the stop signals, which the program block hands to its window once the
// window exists.
#include "platform/StopSignals.h"

class TProgramStart {
public:
    TProgramStart();
    TStopSignals StopSignals;
};
