// The engine against the stand-in relay (olmavanti-postino, a child process) over real HTTP and
// WebSocket on 127.0.0.1: founding, joining, pairing rights, a tampered relay, restarts; and the
// relay's own refusals.
#include <QCoro/QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "aiuti_motore.h"

namespace olmavanti::prova {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A group founded by `A` on a relay pinned to A's key.
struct Gruppo : ::testing::Test {
    // Each fixture instance makes a fresh key, and SetUp pins it on the relay with --genesi, so
    // only A's founding is accepted.
    std::shared_ptr<const Firmatario> chiaveA = nuovaChiave();
    std::unique_ptr<PostinoVero> postino;
    std::unique_ptr<Dispositivo> A;

    void SetUp() override {
        // "--pagina 2" makes the relay serve the ledger two records at a time, so reading five
        // records takes three pages.
        postino = std::make_unique<PostinoVero>(QStringList{"--pagina", "2", "--genesi", q(chiaveA->pub())});
        A = std::make_unique<Dispositivo>(postino->url(), std::nullopt, chiaveA, "portatile di Anna");
        esegui(A->motore->creaGruppo("Anna", " Anna@Gruppo.it ", "Anna"));
    }
    // Destroys the device before the relay, the reverse of construction order, so the engine goes
    // away while its relay process still exists.
    void TearDown() override {
        A.reset();
        postino.reset();
    }
    // Waits for the first pending pairing of `pub` on `d`.
    static Abbinamento abbinamentoDi(Dispositivo& d, const std::string& pub) {
        std::optional<Abbinamento> a;
        // Polls until some pending pairing carries `pub`. The result of attendi is not checked
        // here; the optional is checked after the wait.
        attendi([&] {
            for (const auto& [id, x] : d.motore->abbinamenti)
                if (x.pub == pub) a = x;
            return a.has_value();
        });
        // A timeout becomes an exception, so the calling test fails with a message instead of
        // reading an empty optional.
        if (!a) throw std::runtime_error("abbinamento non arrivato");
        return *a;
    }
    // The fingerprint is computed from the ledger's sequence numbers. Equal fingerprints on two
    // engines mean they hold the same sequence view.
    static std::string impronta(const Motore& m) { return improntaVista(m.registro.seq()); }
};

// Three cases. A relay pinned to the founder's own key accepts the founding. An unpinned relay
// answers 403. A relay pinned to another key answers 422. A refused founding leaves no genesis in
// memory or in the archive.
TEST(Fondazione, LaGenesiVaFissataSulPostino) {
    struct Caso {
        const char* nome;
        bool fissata;
        bool propria;
        std::string errore;  // fragment; empty: success
    };
    const std::vector<Caso> casi = {
        {"fissata", true, true, ""},
        {"non fissata", false, false, "postino 403: genesi non ancora fissata"},
        {"fissata su un'altra chiave", true, false, "postino 422: genesi diversa da quella fissata"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        auto chiave = nuovaChiave();
        QStringList opzioni;
        // In the "other key" case a brand-new unrelated key is pinned, so the founder's genesis
        // cannot match it.
        if (c.fissata) opzioni << "--genesi" << q(c.propria ? chiave->pub() : nuovaChiave()->pub());
        PostinoVero postino(opzioni);
        Dispositivo d(postino.url(), std::nullopt, chiave);
        const std::string e = errore(d.motore->creaGruppo("Anna", "anna@gruppo.it", "Anna"));
        if (c.errore.empty()) {
            ASSERT_EQ(e, "");
            EXPECT_EQ(d.motore->genesi, chiave->pub());
            EXPECT_TRUE(d.motore->nelGruppo());
            EXPECT_TRUE(d.motore->sonoTitolare());
            EXPECT_EQ(d.motore->miaEmail(), "anna@gruppo.it");
            EXPECT_EQ(esegui(d.archivio->leggi("genesi")), q(chiave->pub()));
            // After a successful founding the stored ledger holds only the genesis record.
            EXPECT_EQ(d.item("registro")->size(), 1u);
        } else {
            // rfind starting at position 0 can only match at index 0, so this checks that the
            // error begins with the fragment.
            EXPECT_EQ(e.rfind(c.errore, 0), 0u) << e;
            EXPECT_FALSE(d.motore->genesi);
            EXPECT_FALSE(d.motore->nelGruppo());
            EXPECT_FALSE(esegui(d.archivio->leggi("genesi")));
        }
    }
}

TEST_F(Gruppo, UnSecondoDispositivoEntraConUnAbbinamentoConfermato) {
    // With the genesis, the three projects make four records. The device approval below adds a
    // fifth.
    esegui(A->motore->creaProgetto("Infra", std::nullopt));
    esegui(A->motore->creaProgetto("web", "Sviluppo web"));
    esegui(A->motore->creaProgetto("ci", std::nullopt));
    // Attached before avvia, so it records every event from the start of the connection, including
    // the pairing's handling.
    Registratore evA(*A->motore);
    esegui(A->motore->avvia());
    ASSERT_TRUE(attendi([&] { return A->motore->collegato; }));

    Dispositivo B(postino->url(), std::nullopt, nullptr, "telefono di Anna");
    const auto [id, codice] = esegui(B.motore->chiediIngresso(" ANNA@gruppo.it"));
    // The code is derived from B's public key alone, so A and B can compare it out of band.
    EXPECT_EQ(codice, codiceAbbinamento(B.io->pub()));
    // Without the group code, waiting for entry yields false while the pairing is still pending.
    EXPECT_FALSE(esegui(B.motore->attendiIngresso(id)));

    const Abbinamento a = abbinamentoDi(*A, B.io->pub());
    EXPECT_EQ(a.id, id);
    EXPECT_EQ(a.tipoAbbinamento, "dispositivo");
    EXPECT_EQ(a.nome, "telefono di Anna");
#ifdef Q_OS_LINUX
    // The device says what it runs: the ledger of a Linux device never reads "windows".
    EXPECT_EQ(a.piattaforma, "linux");
#endif
    EXPECT_EQ(a.piattaforma, piattaformaDispositivo());
    EXPECT_EQ(a.codice, codice);
    EXPECT_EQ(a.persona, "anna@gruppo.it");
    // A is the owner, so A may confirm a pairing for any person.
    ASSERT_TRUE(A->motore->puoConfermare(a));
    esegui(A->motore->approvaAbbinamento(a));
    // Approval is asynchronous: the test waits for exactly one "pairing handled" event, after
    // which the pending map is empty.
    ASSERT_TRUE(attendi([&] { return evA.quanti<EvAbbinamentoGestito>() == 1; }));
    EXPECT_TRUE(A->motore->abbinamenti.empty());

    // The ledger has 5 entries and the relay pages by 2: the join reads three pages.
    ASSERT_TRUE(esegui(B.motore->attendiIngresso(id, A->motore->codiceGruppo())));
    EXPECT_EQ(B.motore->genesi, chiaveA->pub());
    EXPECT_EQ(esegui(B.archivio->leggi("genesi")), q(chiaveA->pub()));
    EXPECT_TRUE(B.motore->nelGruppo());
    EXPECT_EQ(B.motore->miaEmail(), "anna@gruppo.it");
    ASSERT_EQ(B.motore->registro.size(), 5u);
    EXPECT_EQ(B.motore->registro.testo(), A->motore->registro.testo());
    EXPECT_EQ(impronta(*B.motore), impronta(*A->motore));
    // Compares the whole derived state, not only the ledger text. This shows that replaying the
    // same records on B rebuilds the same projects, people and devices.
    EXPECT_TRUE(*B.motore->stato == *A->motore->stato);
    const Ambito* web = B.motore->stato->ambiti().trova("web");
    ASSERT_TRUE(web);
    EXPECT_EQ(web->raccolta, "Sviluppo web");
    // "Infra" was stored as "infra". Since no collection was given, it got the default "Progetto
    // infra".
    EXPECT_EQ(B.motore->stato->ambiti().trova("infra")->raccolta, "Progetto infra");

    // Once both are connected, a change made on one reaches the other by the relay's push.
    Registratore evB(*B.motore);
    esegui(B.motore->avvia());
    ASSERT_TRUE(attendi([&] { return B.motore->collegato; }));
    // The scope list has "Infra" and "infra" as duplicates, and the email has capitals. B later
    // sees scopes {"infra","web"}, deduplicated and sorted, under the lower-cased email.
    esegui(A->motore->salvaPersona({"web", "Infra", "infra"}, "Carla@Gruppo.it", "Carla", "collega", 1'900'000'000));
    // B never calls a sync here: the sixth record can only arrive by the relay's push over B's
    // live connection.
    ASSERT_TRUE(attendi([&] { return B.motore->registro.size() == 6; }));
    const Persona* carla = B.motore->stato->persona("carla@gruppo.it");
    ASSERT_TRUE(carla);
    EXPECT_EQ(carla->ambiti, (std::vector<std::string>{"infra", "web"}));
    EXPECT_EQ(carla->scade, 1'900'000'000);
    // The pushed record is also persisted, not just applied in memory.
    ASSERT_TRUE(attendi([&] { return B.item("registro")->size() == 6; }));
    EXPECT_TRUE(attendi([&] { return evB.quanti<EvStorico>() >= 1; }));
    EXPECT_EQ(B.motore->storico.back()["evento"], "registro");
    EXPECT_EQ(B.motore->storico.back()["tipo"], "persona+");

    // The pairing also reached A's history.
    bool visto = false;
    for (const Json& s : A->motore->storico)
        if (s["evento"] == "abbinamento" && s["codice"] == codice) visto = true;
    EXPECT_TRUE(visto);
    EXPECT_TRUE(evA.errori().empty()) << evA.errori().front();
    EXPECT_TRUE(evB.errori().empty()) << evB.errori().front();
}

// A colleague may confirm only pairings that name her own email. The owner may confirm any
// pairing.
TEST_F(Gruppo, UnCollegaConfermaSoloIPropriAbbinamenti) {
    // A nullopt expiry: Carla's membership has no end date.
    esegui(A->motore->salvaPersona({"infra"}, "carla@gruppo.it", "Carla", "collega", std::nullopt));
    // Carla's device joins, confirmed by the owner.
    Dispositivo C(postino->url());
    const auto [idC, codiceC] = esegui(C.motore->chiediIngresso("carla@gruppo.it"));
    // Built by hand in aggregate order: id, type, key, name, platform, code, persona.
    esegui(A->motore->approvaAbbinamento(
        {idC, "dispositivo", C.io->pub(), "pc di prova", "windows", codiceC, "carla@gruppo.it"}));
    ASSERT_TRUE(esegui(C.motore->attendiIngresso(idC, A->motore->codiceGruppo())));
    EXPECT_EQ(C.motore->miaEmail(), "carla@gruppo.it");
    EXPECT_FALSE(C.motore->sonoTitolare());
    esegui(C.motore->avvia());
    ASSERT_TRUE(attendi([&] { return C.motore->collegato; }));

    // Someone else's pairing, and one that names nobody: refused before anything is published.
    Dispositivo D(postino->url()), N(postino->url());
    esegui(D.motore->chiediIngresso("dario@gruppo.it"));
    // A pairing that names no person. The refusal message prints its persona as "null".
    esegui(N.motore->chiediIngresso(std::nullopt));
    const Abbinamento perDario = abbinamentoDi(C, D.io->pub());
    const Abbinamento perNessuno = abbinamentoDi(C, N.io->pub());
    EXPECT_FALSE(C.motore->puoConfermare(perDario));
    EXPECT_FALSE(C.motore->puoConfermare(perNessuno));
    // Taken on C but compared with A's ledger after A syncs. If C had published anything, A's
    // count would exceed it.
    const std::size_t prima = C.motore->registro.size();
    EXPECT_EQ(errore(C.motore->approvaAbbinamento(perDario)),
              "questo abbinamento lo conferma un titolare o dario@gruppo.it");
    EXPECT_EQ(errore(C.motore->approvaAbbinamento(perNessuno)), "questo abbinamento lo conferma un titolare o null");
    esegui(A->motore->sincronizzaRegistro());
    EXPECT_EQ(A->motore->registro.size(), prima);
    // Refused approvals leave both pairings pending on C.
    EXPECT_EQ(C.motore->abbinamenti.size(), 2u);

    // Her own second device she confirms herself; so she does an agent's computer of hers.
    Dispositivo E(postino->url());
    const auto [idE, codiceE] = esegui(E.motore->chiediIngresso("carla@gruppo.it"));
    const Abbinamento perCarla = abbinamentoDi(C, E.io->pub());
    ASSERT_TRUE(C.motore->puoConfermare(perCarla));
    esegui(C.motore->approvaAbbinamento(perCarla));
    ASSERT_TRUE(esegui(E.motore->attendiIngresso(idE, A->motore->codiceGruppo())));
    EXPECT_EQ(E.motore->miaEmail(), "carla@gruppo.it");
    // The approved pairing leaves C's pending map.
    EXPECT_FALSE(C.motore->abbinamenti.count(perCarla.id));

    auto computer = nuovaChiave();
    QNetworkAccessManager rete;
    // Files a host pairing directly over HTTP, as a computer would. The body is signed by the
    // computer's own key over the same fields, with an empty fourth field.
    QNetworkRequest req(QUrl(q(postino->url() + "/v1/abbinamenti")));
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    const Json corpo = {{"tipo", "host"},
                        {"pub", computer->pub()},
                        {"nome", "server ci"},
                        {"persona", "carla@gruppo.it"},
                        {"firma", b64u(computer->firma(Protocollo::messaggioAbbinamento(
                                      "host", computer->pub(), "server ci", "", "carla@gruppo.it")))}};
    std::unique_ptr<QNetworkReply> rep(rete.post(req, QByteArray::fromStdString(corpo.dump())));
    // The coroutine awaits the reply's completion, and esegui drives it. The unique_ptr owns the
    // reply.
    esegui([](QNetworkReply* r) -> QCoro::Task<void> { co_await r; }(rep.get()));
    const Abbinamento host = abbinamentoDi(C, computer->pub());
    EXPECT_EQ(host.tipoAbbinamento, "host");
    esegui(C.motore->approvaAbbinamento(host));
    // Approving a host records it under the computer's key with Carla as its person. personaDi
    // then resolves that key to her.
    const Host* h = C.motore->stato->hostAbbinati().trova(computer->pub());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->persona, "carla@gruppo.it");
    EXPECT_EQ(h->nome, "server ci");
    EXPECT_EQ(C.motore->stato->personaDi(computer->pub())->email, "carla@gruppo.it");
}

// Checks that a relay serving a tampered ledger is not believed. The device refuses at the first
// bad record, keeps only the records it checked before it, and writes nothing to disk.
TEST_F(Gruppo, UnPostinoConIlRegistroManomessoNonVieneCreduto) {
    // 1 genesis, 2 "infra" created, 3 Carla a colleague, 4 "infra" removed, 5 "web" created.
    esegui(A->motore->creaProgetto("infra", std::nullopt));
    esegui(A->motore->salvaPersona({"infra"}, "carla@gruppo.it", "Carla", "collega", std::nullopt));
    esegui(A->motore->togliProgetto("infra"));
    esegui(A->motore->creaProgetto("web", std::nullopt));
    ASSERT_EQ(A->motore->registro.size(), 5u);
    const Json vero = Json::parse(A->motore->registro.testo());
    const Protocollo p(Sodio::contesto());
    // Record 2 is Carla's "persona+". Its opened data is changed to the owner role and reused by
    // the first two cases.
    Json titolare = p.apri(vero[2]["busta"]);
    titolare["ruolo"] = "titolare";
    const auto estraneo = nuovaChiave();

    struct Caso {
        const char* nome;
        std::function<Json(Json)> manometti;
        std::string errore;
        // applicate counts the records believed before the refusal.
        std::size_t applicate;  // records believed before the refusal
    };
    const std::vector<Caso> casi = {
        {"dati cambiati sotto la firma",
         [&](Json r) {
             // The data is replaced but the old signature is kept, so record 2 fails verification
             // after genesis and "infra" were applied.
             r[2]["busta"]["dati"] = b64u(titolare.dump());
             return r;
         },
         "firma non valida", 2},
        {"voce firmata da un estraneo",
         [&](Json r) {
             // Validly signed, but by a key outside the group. It is refused at the same point,
             // again after two records.
             r[2]["busta"] = p.busta("persona+", titolare, *estraneo);
             return r;
         },
         "firmata da un dispositivo che non fa parte del gruppo", 2},
        {"buste scambiate",
         [&](Json r) {
             // Record 1 now removes "infra" before anything created it. It is refused as an
             // unknown project with only the genesis believed.
             std::swap(r[1]["busta"], r[3]["busta"]);
             return r;
         },
         "progetto sconosciuto", 1},
        {"voci scambiate",
         [&](Json r) {
             // Whole records are swapped. Three are believed before the view no longer matches the
             // relay's fingerprint.
             std::swap(r[2], r[4]);
             return r;
         },
         "la vista del registro non torna con il postino", 3},
    };
    // The relay loads its ledger from this JSON file when its data folder has no database.
    const QString file = postino->dati() + "/registro.json";
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        postino->ferma();
        // A data folder holding only the damaged file: the relay takes it in as it is.
        for (const char* resto : {"", "-wal", "-shm"}) QFile::remove(postino->dati() + "/postino.sqlite" + resto);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray::fromStdString(c.manometti(vero).dump()));
        }
        // Restarted without --genesi, so the relay takes the tampered file as it stands.
        postino->riavvia({"--pagina", "2"});
        // The same device, with its storage lost: it must rebuild from what the relay serves.
        Dispositivo B(postino->url(), chiaveA->pub(), chiaveA);
        EXPECT_EQ(errore(B.motore->sincronizzaRegistro()), c.errore);
        EXPECT_EQ(B.motore->registro.size(), c.applicate);
        // No case, whatever was applied before the refusal, may leave Carla an owner.
        EXPECT_FALSE(B.motore->stato->eTitolare("carla@gruppo.it"));
        EXPECT_FALSE(B.item("registro")) << "nulla di non verificato finisce su disco";
    }
}

// Both sides recover from disk. The relay keeps its ledger and pending pairings across a clean
// stop. The engine rebuilds from its archive with no reachable relay.
TEST_F(Gruppo, IlPostinoEIlMotoreRipartonoDaCioCheHannoSuDisco) {
    esegui(A->motore->creaProgetto("infra", std::nullopt));
    Dispositivo B(postino->url());
    // A pending pairing that names no person. It must still be there after the relay restarts.
    const auto [id, codice] = esegui(B.motore->chiediIngresso(std::nullopt));

    // SIGTERM ends the relay cleanly; its ledger and pairings come back with it.
    EXPECT_EQ(postino->ferma(), 0);
    postino->riavvia({"--pagina", "2"});
    EXPECT_FALSE(esegui(B.motore->attendiIngresso(id)));
    esegui(A->motore->sincronizzaRegistro());
    // Genesis plus "infra": the relay served back both records after the restart.
    EXPECT_EQ(A->motore->registro.size(), 2u);
    // The persona is left empty, since B asked without naming anyone. A is the owner, so it may
    // confirm.
    esegui(A->motore->approvaAbbinamento({id, "dispositivo", B.io->pub(), "pc di prova", "windows", codice, {}}));
    EXPECT_EQ(A->motore->registro.ultimoSeq(), 3);
    EXPECT_TRUE(esegui(B.motore->attendiIngresso(id, A->motore->codiceGruppo())));

    // The engine's next start replays its stored ledger, with no relay to ask.
    const Json prima = A->motore->stato->esporta(adesso());
    // Port 1 on loopback has no relay, so the engine can rebuild only from what it stored.
    A->riavvia("http://127.0.0.1:1", chiaveA->pub());
    // A restarted engine starts with an empty ledger until caricaDaArchivio replays the stored
    // records.
    EXPECT_TRUE(A->motore->registro.empty());
    esegui(A->motore->caricaDaArchivio());
    EXPECT_EQ(A->motore->registro.size(), 3u);
    // Exporting at the current time before and after shows that the replay rebuilds the same
    // state.
    EXPECT_EQ(A->motore->stato->esporta(adesso()), prima);
    EXPECT_TRUE(A->motore->sonoTitolare());
}

// The relay's own refusals, seen from a plain HTTP client.
// A device stays in the list when its person expires: the relay must look at the person too.
// And a pairing is filed only by the holder of the key.
TEST_F(Gruppo, PersonaScadutaEAbbinamentiAltrui) {
    // Carla's device exists before she is added, so its entry request can name her.
    Dispositivo C(postino->url(), std::nullopt, nullptr, "portatile di Carla");
    // Active for one more hour, so the relay serves her device at first.
    esegui(A->motore->salvaPersona({}, "carla@gruppo.it", "Carla", "collega", adesso() + 3600));
    const auto [id, codice] = esegui(C.motore->chiediIngresso("carla@gruppo.it"));
    esegui(A->motore->sincronizzaRegistro());
    Abbinamento a;
    a.id = id;
    a.tipoAbbinamento = "dispositivo";
    a.pub = C.io->pub();
    a.nome = "portatile di Carla";
    a.codice = codice;
    a.persona = "carla@gruppo.it";
    esegui(A->motore->approvaAbbinamento(a));
    ASSERT_TRUE(esegui(C.motore->attendiIngresso(id, A->motore->codiceGruppo())));
    esegui(C.motore->sincronizzaRegistro());  // readable while Carla is active

    // Moving the expiry one second into the past ends Carla's membership. Her device is still
    // listed, so the relay must check the person as well.
    esegui(A->motore->salvaPersona({}, "carla@gruppo.it", "Carla", "collega", adesso() - 1));
    const std::string e = errore(C.motore->sincronizzaRegistro());
    EXPECT_NE(e.find("postino 403: la persona di questo dispositivo non è attiva"), std::string::npos) << e;
    Registratore evC(*C.motore);
    esegui(C.motore->avvia());
    // The refusal also reaches the push connection. It shows up among the recorded errors, and the
    // engine never counts as connected.
    EXPECT_TRUE(attendi([&] {
        for (const std::string& m : evC.errori())
            if (m.find("la persona di questo dispositivo non è attiva") != std::string::npos) return true;
        return false;
    }));
    EXPECT_FALSE(C.motore->collegato);

    // Someone else's key, with no signature or one made by another key.
    const auto altrui = nuovaChiave();
    const auto mia = nuovaChiave();
    // Two cases for the same foreign key: no signature at all, and a signature made by a different
    // key.
    for (const Firmatario* firmatario : {static_cast<const Firmatario*>(nullptr), mia.get()}) {
        Json corpo = {{"tipo", "host"}, {"pub", altrui->pub()}, {"nome", "intruso"}};
        if (firmatario)
            corpo["firma"] =
                b64u(firmatario->firma(Protocollo::messaggioAbbinamento("host", altrui->pub(), "intruso", "", "")));
        QNetworkAccessManager rete;
        QNetworkRequest req(QUrl(q(postino->url() + "/v1/abbinamenti")));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> r(rete.post(req, QByteArray::fromStdString(corpo.dump())));
        esegui([](QNetworkReply* x) -> QCoro::Task<void> { co_await x; }(r.get()));
        // Both are refused with 422, before anything is filed.
        EXPECT_EQ(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 422);
        EXPECT_NE(r->readAll().indexOf("abbinamento non firmato dalla chiave da abbinare"), -1);
    }
}

TEST_F(Gruppo, IlPostinoRifiutaCioCheNonVa) {
    QNetworkAccessManager rete;
    // Sends one request, adds the signature header only when one is given, and waits for the
    // reply. The body is parsed with exceptions off, so a non-JSON body becomes a discarded value
    // that fails the is_object check.
    auto chiedi = [&](const std::string& metodo, const std::string& percorso, const QByteArray& corpo,
                      std::optional<std::string> firma) -> std::pair<int, Json> {
        QNetworkRequest req(QUrl(q(postino->url() + percorso)));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (firma) req.setRawHeader("X-Olmavanti-Firma", QByteArray::fromStdString(*firma));
        std::unique_ptr<QNetworkReply> r(metodo == "GET" ? rete.get(req) : rete.post(req, corpo));
        esegui([](QNetworkReply* x) -> QCoro::Task<void> { co_await x; }(r.get()));
        const QByteArray b = r->readAll();
        return {r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                Json::parse(b.toStdString(), nullptr, false)};
    };
    const Protocollo p(Sodio::contesto());
    // The signature covers the path including its query, which is why signing "?da=1" does not
    // authorise "?da=0".
    const std::string leggi = "/v1/registro?da=0";
    const auto estraneo = nuovaChiave();
    struct Caso {
        const char* nome;
        std::string metodo, percorso;
        QByteArray corpo;
        std::optional<std::string> firma;
        int stato;
        std::string errore;  // fragment
    };
    const std::vector<Caso> casi = {
        {"lettura firmata", "GET", leggi, {}, p.intestazioneAuth(*chiaveA, leggi), 200, ""},
        {"senza firma", "GET", leggi, {}, std::nullopt, 401, "manca X-Olmavanti-Firma"},
        {"firma vecchia di 301 s",
         "GET",
         leggi,
         {},
         p.intestazioneAuth(*chiaveA, leggi, adesso() - 301),
         401,
         "scaduta"},
        {"firma di un altro percorso",
         "GET",
         leggi,
         {},
         p.intestazioneAuth(*chiaveA, "/v1/registro?da=1"),
         401,
         "non valida"},
        {"firma illeggibile", "GET", leggi, {}, "a.b", 401, "non valida"},
        {"chiave fuori dal gruppo", "GET", leggi, {}, p.intestazioneAuth(*estraneo, leggi), 403, "non nel gruppo"},
        {"da non numerico",
         "GET",
         "/v1/registro?da=x",
         {},
         p.intestazioneAuth(*chiaveA, "/v1/registro?da=x"),
         400,
         "da non valido"},
        {"voce non JSON", "POST", "/v1/registro", "{rotto", std::nullopt, 400, "oggetto JSON"},
        {"voce lista", "POST", "/v1/registro", "[]", std::nullopt, 400, "oggetto JSON"},
        // Refused at the parse: printing the type for an error used to overflow the relay's stack.
        {"richiesta annidata 100000 livelli", "POST", "/v1/richieste",
         "{\"busta\":{\"v\":1,\"tipo\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}}", std::nullopt, 400,
         "annidato oltre 64 livelli"},
        {"corpo oltre 1 MB", "POST", "/v1/richieste", QByteArray(1024 * 1024 + 1, ' '), std::nullopt, 413,
         "corpo troppo grande"},
        {"voce non firmata", "POST", "/v1/registro", R"({"v":1,"tipo":"ambito+"})", std::nullopt, 422,
         "chiave o firma di lunghezza sbagliata"},
        {"seconda genesi", "POST", "/v1/registro",
         QByteArray::fromStdString(p.busta("gruppo.genesi", Json::object(), *chiaveA).dump()), std::nullopt, 422,
         "genesi già presente"},
        {"abbinamento di tipo strano", "POST", "/v1/abbinamenti", R"({"tipo":"gatto"})", std::nullopt, 400,
         "tipo di abbinamento"},
        {"abbinamento con chiave corta", "POST", "/v1/abbinamenti", R"({"tipo":"host","pub":"AAAA","nome":"x"})",
         std::nullopt, 400, "chiave pubblica di lunghezza sbagliata"},
        {"abbinamento senza nome", "POST", "/v1/abbinamenti",
         QByteArray::fromStdString(Json{{"tipo", "host"}, {"pub", estraneo->pub()}}.dump()), std::nullopt, 400,
         "nome non valido"},
        {"abbinamento per email storta", "POST", "/v1/abbinamenti",
         QByteArray::fromStdString(
             Json{{"tipo", "dispositivo"}, {"pub", estraneo->pub()}, {"nome", "x"}, {"persona", "no"}}.dump()),
         std::nullopt, 400, "email non valida"},
        {"abbinamento sconosciuto", "GET", "/v1/abbinamenti/nessuno", {}, std::nullopt, 404, "sconosciuto"},
        {"percorso sconosciuto", "GET", "/v1/nulla", {}, std::nullopt, 404, "percorso sconosciuto"},
        {"WebSocket senza upgrade", "GET", "/v1/dispositivi/ws", {}, std::nullopt, 400, "WebSocket"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        const auto [stato, corpo] = chiedi(c.metodo, c.percorso, c.corpo, c.firma);
        EXPECT_EQ(stato, c.stato) << corpo.dump();
        ASSERT_TRUE(corpo.is_object()) << corpo.dump();
        // Reading from 0 on a fresh group returns only the genesis: one record, no further page,
        // and the fingerprint of the sequence {1}.
        if (c.stato == 200) {
            EXPECT_EQ(corpo["voci"].size(), 1u);
            EXPECT_EQ(corpo["altre"], false);
            EXPECT_EQ(corpo["impronta"], improntaVista(std::vector<std::int64_t>{1}));
        } else {
            EXPECT_NE(corpo.value("errore", "").find(c.errore), std::string::npos) << corpo.dump();
        }
    }
    // Nothing of that reached the ledger.
    esegui(A->motore->sincronizzaRegistro());
    EXPECT_EQ(A->motore->registro.size(), 1u);
}

}  // namespace
}  // namespace olmavanti::prova
