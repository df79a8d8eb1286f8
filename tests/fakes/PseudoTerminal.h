#pragma once
// A pseudo-terminal pair standing in for a serial cable: the program opens the
// slave path as its port, the simulated terminal reads and writes the master.
// Both ends are raw (no echo, no line editing), so every byte passes unchanged.
// The master calls are safe from a worker thread that plays the terminal.
#include <QByteArray>
#include <QString>

class PseudoTerminal {
public:
    // Cooked leaves the kernel's default line settings (echo, CR/LF mapping,
    // XON/XOFF), as a port that another program used may be left; the port must
    // then put the line into raw mode itself.
    enum class Line { Raw, Cooked };
    explicit PseudoTerminal(Line line = Line::Raw);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isOpen() const { return m_master >= 0; }
    // The port the program opens (/dev/pts/N).
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // Terminal -> program. True when every byte was accepted.
    bool write(const QByteArray& bytes);
    // Program -> terminal: what is waiting, waiting up to timeoutMs for the first
    // byte; at most maxCount bytes. Empty on silence.
    QByteArray read(int maxCount, int timeoutMs);
    // Gathers exactly count bytes, each within timeoutMs of the previous one;
    // returns what came (shorter on silence).
    QByteArray readExactly(int count, int timeoutMs);
    // Drops whatever the program sent and was not read yet.
    void discard();
    // Closes the master: the program's port sees the line hang up. Call it from
    // the thread that plays the terminal, or once that thread has stopped.
    void hangUp();

private:
    int m_master = -1;
    int m_slave = -1;  // kept open so the pair lives while the program reopens its port
    QString m_slavePath;
};
