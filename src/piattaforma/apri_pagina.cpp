#include "piattaforma/apri_pagina.h"

#include <QCoro/QCoroProcess>
#include <QLoggingCategory>
#include <QProcess>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace olmavanti {

Q_LOGGING_CATEGORY(logApriPagina, "olmavanti.apripagina")

QString ApriPagina::indirizzoAmmesso(const QString& indirizzo) {
    const QUrl url(indirizzo.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return {};
    const QString schema = url.scheme().toLower();
    if (schema != QLatin1String("http") && schema != QLatin1String("https")) return {};
    if (url.host().isEmpty()) return {};
    return url.toString(QUrl::FullyEncoded);
}

QStringList ApriPagina::argomentiWindows(const QString& ammesso) {
    return {QStringLiteral("url.dll,FileProtocolHandler"), ammesso};
}

QStringList ApriPagina::argomenti(const QString& ammesso) {
#ifdef Q_OS_WIN
    return argomentiWindows(ammesso);
#else
    return {ammesso};
#endif
}

QCoro::Task<bool> ApriPagina::apri(QString indirizzo) {
    const QString ammesso = indirizzoAmmesso(indirizzo);
    if (ammesso.isEmpty()) co_return false;

    QProcess apri;
    apri.setProgram(programma);
    apri.setArguments(argomenti(ammesso));
    // No pipes: a browser that the opener starts may outlive it and must not write into a
    // pipe nobody reads.
    apri.setStandardInputFile(QProcess::nullDevice());
    apri.setStandardOutputFile(QProcess::nullDevice());
    apri.setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    apri.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments* a) { a->flags |= CREATE_NO_WINDOW; });
#endif
    apri.start();
    if (!co_await qCoro(apri).waitForStarted(attesa)) {
        qCInfo(logApriPagina) << programma << apri.errorString();
        co_return false;
    }
    if (!co_await qCoro(apri).waitForFinished(attesa)) {
        qCInfo(logApriPagina) << programma << "non ha finito in tempo";
        apri.kill();
        co_await qCoro(apri).waitForFinished(std::chrono::seconds(5));
        co_return false;
    }
    co_return apri.exitStatus() == QProcess::NormalExit&& apri.exitCode() == 0;
}

}  // namespace olmavanti
