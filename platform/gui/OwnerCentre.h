#pragma once
// Dialogs open centred on the window that owns them (Qt does so at the first showing
// of a QDialog); a dialog that grew afterwards is placed again with this.
class QWidget;

// Moves the window so that its centre is the centre of its parent's window (the
// screen's when it has none), kept on the parent's screen.
void CentreOnParent(QWidget& window);
