// Opening a page: only http and https reach the opener, as one argument; the opener's exit code,
// a missing opener and one that hangs, without the event loop ever stopping.
#include "piattaforma/apri_pagina.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "aiuto/attendi.h"

namespace olmavanti {
namespace {

using prove::attendi;

// Fixture that saves the static `ApriPagina::programma` and `ApriPagina::attesa` before each test
// and puts them back after it, so a test's fake opener or short bound does not carry into the next
// test.
class ApriPaginaProva : public ::testing::Test {
protected:
    void SetUp() override {
        programmaPrima_ = ApriPagina::programma;
        attesaPrima_ = ApriPagina::attesa;
    }
    void TearDown() override {
        ApriPagina::programma = programmaPrima_;
        ApriPagina::attesa = attesaPrima_;
    }

    // An opener that records how many arguments it got and each of them, then runs `coda`.
    void opener(const QByteArray& coda) {
        const QString script = cartella_.filePath(QStringLiteral("apri"));
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The script writes `$#` on the first line, then each argument on its own line, to
        // "$0.arg". That is the script path plus ".arg", the same file `registro()` names. `coda`
        // runs only after the log is written, so a case that exits with an error or hangs still
        // leaves the log behind.
        f.write(
            "#!/bin/sh\nprintf '%s\\n' \"$#\" > \"$0.arg\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> "
            "\"$0.arg\"; done\n" +
            coda + "\n");
        f.close();
        // Without the owner-execute bit the opener could not be started directly by its path.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A log left from an earlier opener would make "the opener never ran" look false.
        QFile::remove(registro());
        ApriPagina::programma = script;
    }
    QString registro() const { return cartella_.filePath(QStringLiteral("apri.arg")); }
    QStringList argomenti() const {
        QFile f(registro());
        // With no log the result is an empty list, so `argomenti().value(0)` is empty when the
        // opener did not run.
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList righe = QString::fromUtf8(f.readAll()).split(u'\n');
        righe.removeLast();
        return righe;
    }

    QTemporaryDir cartella_;
    QString programmaPrima_;
    std::chrono::milliseconds attesaPrima_{};
};

TEST_F(ApriPaginaProva, SoloHttpEHttpsArrivanoAllOpener) {
    opener("exit 0");
    const struct {
        const char* indirizzo;
        const char* passato;  // nullptr: refused, the opener never runs
    } casi[] = {
        {"https://example.org/scarica?v=0.4.1&os=linux#note", "https://example.org/scarica?v=0.4.1&os=linux#note"},
        {"HTTP://Example.org/", "http://example.org/"},
        {"  https://example.org/a%20b  ", "https://example.org/a%20b"},
        {"file:///etc/passwd", nullptr},
        {"FILE:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://example.org/", nullptr},
        {"mailto:a@example.org", nullptr},
        {"https:senza-host", nullptr},
        {"https://exa mple.org/", nullptr},
        {"-https://example.org/", nullptr},
        {"example.org/scarica", nullptr},
        {"", nullptr},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.indirizzo);
        // This clears the previous case's log, so a refused case is judged only by its own run.
        QFile::remove(registro());
        const bool aperto = attendi(ApriPagina::apri(QString::fromUtf8(c.indirizzo)));
        if (c.passato) {
            EXPECT_TRUE(aperto);
            // The leading "1" shows the address arrived as exactly one argument. The expected text
            // shows the scheme and host lowercased, the outer spaces trimmed and "%20" kept.
            EXPECT_EQ(argomenti(), QStringList({"1", QString::fromUtf8(c.passato)}));
        } else {
            EXPECT_FALSE(aperto);
            EXPECT_FALSE(QFile::exists(registro()));
        }
    }
    // The Windows arguments are only compared here; nothing is started.
    EXPECT_EQ(ApriPagina::argomentiWindows(QStringLiteral("https://example.org/")),
              QStringList({"url.dll,FileProtocolHandler", "https://example.org/"}));
}

TEST_F(ApriPaginaProva, OpenerCheFallisceMancaOSiBlocca) {
    // The opener runs but exits with 3, and any nonzero exit must count as not opened.
    opener("exit 3");
    EXPECT_FALSE(attendi(ApriPagina::apri(QStringLiteral("https://example.org/"))));
    EXPECT_EQ(argomenti().value(0), QStringLiteral("1"));  // it did run

    // This path names no file, so the start fails. The failure has to arrive well within 5 s.
    ApriPagina::programma = cartella_.filePath(QStringLiteral("nessuno"));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(attendi(ApriPagina::apri(QStringLiteral("https://example.org/"))));
    EXPECT_LT(t.elapsed(), 5000);

    // A hanging opener is given up after the bound; meanwhile the event loop keeps running.
    opener("exec sleep 60");
    // The 500 ms bound is far below the script's 60 s sleep, so the wait can end only through the
    // bound.
    ApriPagina::attesa = std::chrono::milliseconds(500);
    int battiti = 0;
    QTimer battito;
    QObject::connect(&battito, &QTimer::timeout, [&battiti] { ++battiti; });
    // Over at least 500 ms a 20 ms timer fires about 25 times. Ten or more ticks means `attendi`
    // kept the event loop running while it waited.
    battito.start(20);
    t.restart();
    EXPECT_FALSE(attendi(ApriPagina::apri(QStringLiteral("https://example.org/"))));
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_GE(battiti, 10);
}

}  // namespace
}  // namespace olmavanti
