#pragma once
// Runs one of our programs to its end, as a person would from a shell: its standard input, what it
// printed, and how it ended (-1 when it did not end by itself).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <string>

namespace olmavanti::prova {

struct Esito {
    int codice;
    std::string uscita, errori;
};

inline Esito eseguiProgramma(const QString& percorso, const QStringList& argomenti, const QByteArray& ingresso = {},
                             int limiteMs = 60000) {
    QProcess p;
    p.start(percorso, argomenti);
    EXPECT_TRUE(p.waitForStarted(10000)) << percorso.toStdString();
    p.write(ingresso);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(limiteMs)) << percorso.toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString(),
            p.readAllStandardError().toStdString()};
}

}  // namespace olmavanti::prova
