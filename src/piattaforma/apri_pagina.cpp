#include "piattaforma/apri_pagina.h"

#include <QCoro/QCoroSignal>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace olmavanti {

Q_LOGGING_CATEGORY(logApriPagina, "olmavanti.apripagina")

QCoro::Task<bool> fineProcesso(QProcess& processo, std::chrono::milliseconds attesa) {
    if (processo.state() == QProcess::NotRunning) co_return processo.error() != QProcess::FailedToStart;
    // One single-shot timer is the one signal awaited: the bound, or brought forward to now by
    // the end or a failure to start (QCoro must not await a signal that may fire twice).
    QTimer segnale;
    segnale.setSingleShot(true);
    const auto adesso = [&segnale] { segnale.start(0); };
    QObject::connect(&processo, &QProcess::finished, &segnale, adesso);
    QObject::connect(&processo, &QProcess::errorOccurred, &segnale, [&segnale](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) segnale.start(0);
    });
    segnale.start(attesa);
    co_await qCoro(&segnale, &QTimer::timeout);
    const bool finito = processo.state() == QProcess::NotRunning && processo.error() != QProcess::FailedToStart;
    co_return finito;
}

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
    if (!co_await fineProcesso(apri, attesa)) {
        if (apri.state() == QProcess::NotRunning) {
            qCInfo(logApriPagina) << programma << apri.errorString();
        } else {
            qCInfo(logApriPagina) << programma << "non ha finito in tempo";
            apri.kill();
            co_await fineProcesso(apri, std::chrono::seconds(5));
        }
        co_return false;
    }
    co_return apri.exitStatus() == QProcess::NormalExit&& apri.exitCode() == 0;
}

}  // namespace olmavanti
