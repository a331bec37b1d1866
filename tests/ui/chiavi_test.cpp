// The keys section and the new-item page without QML: what is listed and how, the name being
// composed, what prevents saving, what is returned, and the rename rules.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "banco.h"
#include "ui/nuova_voce.h"
#include "ui/sezione_chiavi.h"

namespace olmavanti {
namespace {

using banco::Banco;
using banco::voceDiProgetto;

// Builds a QString from UTF-8 literals, needed for the em dash, guillemets and accented text in
// the expected strings.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Maps the returned items to their names, keeping the order `vociFiltrate` produced.
QStringList nomi(const std::vector<const Voce*>& voci) {
    QStringList out;
    for (const Voce* v : voci) out << QString::fromStdString(v->nome);
    return out;
}

// Four items belong to the organisation with one collection each, and "infra/env" also carries the
// fields PGHOST and STRIPE_KEY. The fifth has its organisation reset, making it personal.
std::vector<Voce> vociDiProva() {
    Voce personale = voceDiProgetto("p", "stripe personale", {});
    personale.organizzazione.reset();
    return {
        voceDiProgetto("1", "web/stripe — chiave API", {"Progetto Web"}),
        voceDiProgetto("2", "infra/db", {"Progetto Stripe Sync"}),
        voceDiProgetto("3", "infra/env", {"Progetto Infra"}, {"PGHOST", "STRIPE_KEY"}),
        voceDiProgetto("4", "Clienti/fatture", {"Clienti"}),
        personale,
    };
}

// The filter is trimmed and matched case-insensitively against names, collection names and field
// names. For "  STRIPE ": infra/db matches through "Progetto Stripe Sync", infra/env through
// STRIPE_KEY, web/stripe by name, and "stripe personale" is left out as personal.
TEST(Chiavi, FiltroSuNomiRaccolteECampi) {
    const std::vector<Voce> voci = vociDiProva();
    struct Caso {
        const char* filtro;
        QStringList attesi;
    };
    const Caso casi[] = {
        // Personal items never show; the order is by lower-cased name.
        {"", {u("Clienti/fatture"), u("infra/db"), u("infra/env"), u("web/stripe — chiave API")}},
        {"  STRIPE ", {u("infra/db"), u("infra/env"), u("web/stripe — chiave API")}},
        {"pghost", {u("infra/env")}},
        {"clienti", {u("Clienti/fatture")}},
        {"nessuno", {}},
    };
    for (const Caso& c : casi) EXPECT_EQ(nomi(vociFiltrate(voci, u(c.filtro))), c.attesi) << c.filtro;
}

TEST(Chiavi, RaccolteSottotitoliEMessaggi) {
    std::vector<Voce> voci = vociDiProva();
    // web/ci adds two collections that already exist, to show duplicates collapse to one.
    voci.push_back(voceDiProgetto("5", "web/ci", {"Progetto Web", "Clienti"}));
    // Once each, in code-unit order (upper case first).
    EXPECT_EQ(nomiRaccolte(voci),
              (QStringList{u("Clienti"), u("Progetto Infra"), u("Progetto Stripe Sync"), u("Progetto Web")}));
    EXPECT_TRUE(nomiRaccolte({}).isEmpty());

    // Collections are joined with ", ". With fields, the count follows, then the names: here four
    // fields show as "4 campi" but only K1, K2 and K3 are listed. The URI comes last, each part
    // separated by " · ".
    EXPECT_EQ(sottotitoloVoce(voceDiProgetto("a", "x", {"A", "B"})), u("A, B"));
    EXPECT_EQ(sottotitoloVoce(voceDiProgetto("a", "x", {"A"}, {"K1", "K2", "K3", "K4"}, "https://x.test")),
              u("A · 4 campi: K1, K2, K3 · https://x.test"));
    EXPECT_EQ(sottotitoloVoce(voceDiProgetto("a", "x", {})), u(""));

    // A message beginning "Fatto" counts as success; "fatto male" in lower case does not.
    EXPECT_TRUE(eSuccesso(u("Fatto: «x» è nel cestino.")));
    EXPECT_FALSE(eSuccesso(u("raccolta «x» non trovata nel vault")));
    EXPECT_FALSE(eSuccesso(u("fatto male")));
}

// Until `sblocca` sets a vault, the section reports locked. Each change to `stato` needs
// `notifica()` before the section sees it.
TEST(Chiavi, SezioneBloccataVuotaEPiena) {
    Banco b;
    b.gruppo();
    SezioneChiavi s(b.stato, b.azioni());
    EXPECT_FALSE(s.sbloccato());
    EXPECT_FALSE(s.aggiungiAbilitato());
    b.sblocca();
    b.stato.notifica();
    EXPECT_TRUE(s.sbloccato());
    // Unlocked, but no item in any collection: nothing to add to.
    EXPECT_FALSE(s.aggiungiAbilitato());
    b.stato.vault->voci = vociDiProva();
    b.stato.notifica();
    EXPECT_TRUE(s.aggiungiAbilitato());
    // The count is 4 because the personal item is excluded.
    EXPECT_EQ(s.conteggio(), u("4 voci dei progetti. I valori non si vedono da qui, di proposito."));
    // "stripe" leaves three rows in name order. Row 1, infra/env, has custom fields, so it gets
    // the "list" icon and three lines; row 0, infra/db, has none and gets "key".
    s.impostaFiltro(u("stripe"));
    EXPECT_EQ(s.voci()->rowCount(), 3);
    const QVariantMap riga = s.voci()->riga(1);
    EXPECT_EQ(riga.value(QStringLiteral("titolo")).toString(), u("infra/env"));
    EXPECT_EQ(riga.value(QStringLiteral("icona")).toString(), u("list"));
    EXPECT_TRUE(riga.value(QStringLiteral("treRighe")).toBool());
    EXPECT_EQ(s.voci()->riga(0).value(QStringLiteral("icona")).toString(), u("key"));
    // The handle is the title.
    EXPECT_EQ(s.voci()->riga(2).value(QStringLiteral("titolo")).toString(), u("web/stripe — chiave API"));
}

// `_fai` marks the section busy and disables adding while the action runs. A thrown ErroreVault
// becomes the message, the success flag stays false, busy is cleared and the four rows stay
// listed.
TEST(Chiavi, UnaModificaFallitaLasciaLaSezioneUsabile) {
    Banco b;
    b.gruppo();
    b.sblocca();
    b.stato.vault->voci = vociDiProva();
    SezioneChiavi s(b.stato, b.azioni());
    bool occupataDurante = false;
    QCoro::waitFor(s._fai(
        [&](Vault&) -> QCoro::Task<void> {
            occupataDurante = s.occupato() && !s.aggiungiAbilitato();
            throw ErroreVault("raccolta «Progetto X» non trovata nel vault");
            co_return;
        },
        u("Fatto.")));
    EXPECT_TRUE(occupataDurante);
    EXPECT_FALSE(s.occupato());
    EXPECT_EQ(s.messaggio(), u("raccolta «Progetto X» non trovata nel vault"));
    EXPECT_FALSE(s.successo());
    EXPECT_EQ(s.voci()->rowCount(), 4);
    // The action succeeded but the sync that follows did not (no server here): that failure shows.
    QCoro::waitFor(s._fai([](Vault&) -> QCoro::Task<void> { co_return; }, u("Fatto.")));
    EXPECT_FALSE(s.successo());
    EXPECT_NE(s.messaggio(), u("Fatto."));
    EXPECT_TRUE(s.aggiungiAbilitato());
}

// `erroreRinomina` returns no error when the name is allowed. A name extending the item's own
// handle passes, surrounding spaces are trimmed, an existing handle or an empty name is refused,
// and the colon case is refused.
TEST(Chiavi, Rinomina) {
    const std::vector<std::string> esistenti{"web/stripe chiave API · pagamenti", "infra/db"};
    struct Caso {
        const char* nuovo;
        bool ammesso;
    };
    const Caso casi[] = {
        {"web/stripe chiave API · pagamenti e rimborsi", true},  // its own handle is no clash
        {"  infra/cache  ", true},
        {"infra/db", false},
        {"", false},
        {"web/stripe: chiave", false},
    };
    for (const Caso& c : casi)
        EXPECT_EQ(!erroreRinomina(u(c.nuovo), esistenti[0], esistenti).has_value(), c.ammesso) << c.nuovo;

    Banco b;
    b.gruppo();
    b.sblocca();
    b.stato.vault->voci = {voceDiProgetto("1", esistenti[0], {"Progetto Web"}),
                           voceDiProgetto("2", esistenti[1], {"Progetto Infra"})};
    SezioneChiavi s(b.stato, b.azioni());
    // Opening the dialog for item 1 prefills its current name.
    s.rinomina(u("1"));
    EXPECT_EQ(s.rinominaNome(), QString::fromStdString(esistenti[0]));
    // A clash keeps the dialog open with the message.
    EXPECT_FALSE(s.confermaRinomina(u("infra/db · copia")));
    EXPECT_EQ(s.rinominaErrore(), u("«infra/db» esiste già"));
    EXPECT_EQ(s.rinominaId(), u("1"));
    // The same name closes it and changes nothing.
    EXPECT_TRUE(s.confermaRinomina(QString::fromStdString(" " + esistenti[0] + " ")));
    EXPECT_EQ(s.rinominaId(), u(""));
    EXPECT_FALSE(s.occupato());
    EXPECT_EQ(s.messaggio(), u(""));
}

// A collection named "Progetto …" (any case) yields the rest, lower-cased, with runs of whitespace
// joined by "-". "  progetto   Infra\tDati " gives "infra-dati"; no prefix, or nothing after it,
// gives nullopt.
TEST(NuovaVoce, ProgettoDallaRaccolta) {
    const std::pair<const char*, std::optional<QString>> casi[] = {
        {"Progetto Web Shop", u("web-shop")},
        {"  progetto   Infra\tDati ", u("infra-dati")},
        {"PROGETTO x", u("x")},
        {"Clienti", std::nullopt},
        {"Progetto", std::nullopt},
    };
    for (const auto& [raccolta, atteso] : casi) EXPECT_EQ(progettoDaRaccolta(u(raccolta)), atteso) << raccolta;
}

TEST(NuovaVoce, TipiNomeEProblemi) {
    EXPECT_EQ(tipiChiave().size(), 11);
    EXPECT_EQ(tipiChiave().first(), u("env"));
    EXPECT_EQ(tipiChiave().last(), u("segreto"));

    // The page starts on the first collection with the "chiave API" type, which offers 9 fields;
    // the second argument lists names that already exist.
    SchedaNuova s({u("Progetto Web Shop"), u("Clienti")}, {"web-shop/Stripe — chiave API · vecchia"});
    EXPECT_EQ(s.raccolta(), u("Progetto Web Shop"));
    EXPECT_EQ(s.tipoChiave(), u("chiave API"));
    EXPECT_EQ(s.campi().size(), 9);
    // The first problem that applies, in order.
    EXPECT_EQ(s.problemaTesto(), u("scrivi il servizio"));
    s.aCosaServe = u("pagamenti");
    EXPECT_EQ(s.problemaTesto(), u("scrivi il servizio"));
    s.servizio = u("Stripe");
    s.aCosaServe = u("  ");
    EXPECT_EQ(s.problemaTesto(), u("scrivi a cosa serve: chi approva lo legge nella notifica"));
    s.aCosaServe = u("pagamenti");
    EXPECT_TRUE(s.nome().startsWith(u("web-shop/Stripe"))) << s.nome().toStdString();
    // "web-shop/Stripe — chiave API" matches the handle of the existing "… · vecchia", so saving
    // is blocked until the service changes.
    EXPECT_EQ(s.problemaTesto(), u("«web-shop/Stripe — chiave API» esiste già"));
    s.servizio = u("Stripe Connect");
    EXPECT_EQ(s.problemaTesto(), u("")) << s.nome().toStdString();
    // A colon in the service makes the composed name unacceptable.
    s.servizio = u("Str:ipe");
    EXPECT_FALSE(s.problemaTesto().isEmpty());

    // A collection without a project gives a name without prefix.
    s.servizio = u("Stripe");
    // "Clienti" yields no project, so the composed name has no "/" prefix.
    s.scegliRaccolta(u("Clienti"));
    EXPECT_FALSE(s._progetto());
    EXPECT_FALSE(s.nome().contains(u("/"))) << s.nome().toStdString();

    // env needs no service, only what it is for.
    SchedaNuova e({u("Progetto Infra")}, {});
    // For env, an empty service is accepted, and only the purpose is required.
    e.scegliTipo(u("env"));
    EXPECT_EQ(e.problemaTesto(), u("scrivi a cosa serve: chi approva lo legge nella notifica"));
    e.aCosaServe = u("variabili del deploy");
    EXPECT_EQ(e.problemaTesto(), u("")) << e.nome().toStdString();
    e.scegliTipo(u("chiave API"));
    EXPECT_EQ(e.problemaTesto(), u("scrivi il servizio"));
    // An unknown type is ignored, and the previous type stays selected.
    e.scegliTipo(u("non un tipo"));
    EXPECT_EQ(e.tipoChiave(), u("chiave API"));
}

TEST(NuovaVoce, SalvaComeNotaOLogin) {
    SchedaNuova s({u("Progetto Web Shop")}, {});
    s.servizio = u("Stripe");
    s.aCosaServe = u("incassi");
    s.doveSiCambia = u("  https://dashboard.stripe.com  ");
    s.copieFuori = u("il .env del server");
    s.utente = u("   ");
    int salvate = 0;
    QObject::connect(&s, &SchedaNuova::salvata, [&] { ++salvate; });
    // `conferma` emits `salvata` once when nothing blocks. `salva` then returns an item with no
    // value and no username (a secure note), a trimmed URI, and notes holding the purpose and
    // where copies live.
    s.conferma();
    EXPECT_EQ(salvate, 1);
    std::optional<NuovaVoce> nota = s.salva();
    ASSERT_TRUE(nota);
    EXPECT_EQ(nota->raccolta, u("Progetto Web Shop"));
    EXPECT_EQ(nota->nome, s.nome());
    EXPECT_FALSE(nota->valore);  // a secure note
    EXPECT_FALSE(nota->username);
    EXPECT_EQ(nota->uri, u("https://dashboard.stripe.com"));
    EXPECT_TRUE(nota->note.contains(u("incassi")));
    EXPECT_TRUE(nota->note.contains(u("il .env del server")));

    s.utente = u(" negozio ");
    // The value is kept byte for byte while the username is trimmed. Handing the item over clears
    // the value, and so does `annulla`.
    s.impostaValore(u(" sk_live 1 "));
    EXPECT_TRUE(s.haValore());
    std::optional<NuovaVoce> login = s.salva();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->valore, u(" sk_live 1 "));  // exactly as typed
    EXPECT_EQ(login->username, u("negozio"));
    // The page keeps no value once it has handed it over, nor after it is left.
    EXPECT_FALSE(s.haValore());
    s.impostaValore(u("altro"));
    s.annulla();
    EXPECT_FALSE(s.haValore());

    // Nothing to return while something prevents saving.
    s.aCosaServe.clear();
    salvate = 0;
    s.conferma();
    EXPECT_EQ(salvate, 0);
    EXPECT_FALSE(s.salva());
}

}  // namespace
}  // namespace olmavanti
