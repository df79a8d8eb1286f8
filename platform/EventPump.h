#pragma once
// Long work runs on the GUI thread and keeps the window alive by pumping events.

// One pass of the event loop (Application.ProcessMessages).
void ProcessMessages();
// Waits ms milliseconds while pumping events (Sleep where the program must stay responsive).
void PumpSleep(int ms);
