/*
 * Builds the Gruppo section's view data from the engine's ledger state: this person's title and
 * description, plus four row models for projects, people, devices and paired computers. aggiorna
 * rebuilds all of it whenever the home screen, or AppStato when there is no home screen, signals a
 * change. Each togli method checks permissions, then stores a title, a text and a callback through
 * _conferma; rispondiConferma runs that callback only on yes. Project and person changes go
 * through cambiaGruppo with a reason; device and computer removals go through esegui. The
 * new-project dialog and the person editor are open while their fields are set, and the UI reads
 * them after cambiata.
 */
#include "ui/sezione_gruppo.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <map>
#include <vector>

#include "app/app_stato.h"
#include "core/motore/motore.h"
#include "core/stato/stato.h"
#include "core/stato/testi.h"
#include "ui/home.h"
#include "ui/stringhe.h"
#include "ui/testi.h"

namespace olmavanti {

namespace {

using ui::q;
using ui::u;
using ui::codiceIntero;
// A record's text field as carried by its entry; "?" when it is not text.
QString testoRecord(const Json& v) {
    // The is_string check comes before get, so a null or numeric name is shown as "?" rather than
    // converted.
    return v.is_string() ? q(v.get<std::string>()) : QStringLiteral("?");
}
// The ledger's bound on a collection's name.
constexpr std::size_t kRaccoltaMassima = 200;

// Devices or computers grouped by person, in the order each person is first met.
template <typename M>
std::vector<const Dispositivo*> perPersona(const M& mappa) {
    // std::map iterates its keys sorted, so `ordine` keeps the first-met order. Example: in map
    // order A(bob), B(ann), C(bob) gives ordine [bob, ann] and output A, C, B.
    std::vector<std::string> ordine;
    std::map<std::string, std::vector<const Dispositivo*>> gruppi;
    for (const auto& [pub, d] : mappa) {
        // Records with no person all share the "?" group, so they end up next to each other.
        const std::string chi = d.persona.empty() ? std::string("?") : d.persona;
        // The count runs before gruppi[chi] below, because operator[] inserts the key and would
        // make every person look already met.
        if (!gruppi.count(chi)) ordine.push_back(chi);
        gruppi[chi].push_back(&d);
    }
    std::vector<const Dispositivo*> out;
    for (const std::string& chi : ordine)
        for (const Dispositivo* d : gruppi[chi]) out.push_back(d);
    return out;
}

// The system a device runs, in words; what the ledger carries when it is not one we know.
QString piattaformaInParole(const Json& piattaforma) {
    // Type and emptiness are tested before the get_ref below; a missing, non-string or empty
    // platform gets the "unknown" text.
    if (!piattaforma.is_string() || piattaforma.get_ref<const std::string&>().empty()) return tx("piattIgnota");
    const std::string& p = piattaforma.get_ref<const std::string&>();
    if (p == "linux") return tx("piattLinux");
    if (p == "windows") return tx("piattWindows");
    if (p == "android") return tx("piattAndroid");
    if (p == "macos") return tx("piattMac");
    // A value with no known translation, such as "freebsd", is shown as written.
    return q(p);
}

// Whether another record of the map has the same name: then the person needs the code too.
template <typename M>
bool omonimo(const M& mappa, const Dispositivo& d) {
    // A record skips itself by its own pub, so a single record with a given name is never its own
    // namesake.
    for (const auto& [pub, altro] : mappa)
        if (pub != d.pub && altro.nome == d.nome) return true;
    return false;
}

}  // namespace

QString nomeInRegistro(const Stato& stato, const std::optional<std::string>& email) {
    // A missing or empty e-mail, or one that is literally "?", gives "?" with no lookup.
    if (!email || email->empty() || *email == "?") return QStringLiteral("?");
    if (const Persona* p = stato.persone().trova(*email); p && p->nome) return q(*p->nome);
    // The e-mail itself is returned both when no ledger entry exists and when the entry has no
    // nome.
    return q(*email);
}

QString descriviPersona(const Stato& stato, const Persona& p) {
    // Owners get a fixed line with no projects, expiry or expired marker.
    if (p.ruolo == "titolare") return tx("grDescriviTitolare");
    QStringList ambiti;
    for (const std::string& a : p.ambiti) ambiti << q(a);
    // Projects are comma-joined in the person's own order; with none, the "nessuno" text is used.
    QString t = tx("grDescriviCollega").arg(ambiti.isEmpty() ? tx("nessuno") : ambiti.join(u(", ")));
    if (p.scade) t += tx("grFinoAl").arg(dataBreve(*p.scade));
    // When stato.persona(p.email) yields nothing, the expired marker is appended after any expiry
    // date.
    if (!stato.persona(p.email)) t += tx("grScaduto");
    return t;
}

SezioneGruppo::SezioneGruppo(AppStato& stato, AzioniApp azioni, QObject* parent)
    : QObject(parent),
      _stato(stato),
      _azioni(std::move(azioni)),
      _progetti({"nome", "titolo", "sottotitolo"}, "nome"),
      _persone({"email", "iniziale", "titolo", "sottotitolo", "modificabile"}, "email"),
      _dispositivi({"pub", "icona", "titolo", "sottotitolo", "rimovibile"}, "pub"),
      _computer({"pub", "titolo", "sottotitolo", "rimovibile"}, "pub") {
    // This default forwards to AppStato and holds it by reference. The member can be replaced
    // afterwards, since every group change below calls through it.
    cambiaGruppo = [&stato](QString motivo, std::function<QCoro::Task<void>(Motore&)> azione) {
        return stato.cambiaGruppo(std::move(motivo), std::move(azione));
    };
    // esegui copies AzioniApp's action runner, so device and computer removals use the same runner
    // as the other sections.
    esegui = _azioni.esegui;
    // Inside the home screen it redraws with it, so a hidden window recomputes nothing.
    if (auto* home = qobject_cast<Home*>(parent))
        connect(home, &Home::cambiata, this, &SezioneGruppo::aggiorna);
    else
        _stato.ascoltaCambi(this, [this] { aggiorna(); });
    // The models are filled once at construction, so they start out populated rather than waiting
    // for a first change signal.
    aggiorna();
}

QVariantMap SezioneGruppo::testi() const {
    // The table of QML keys to text ids is static; the texts themselves are looked up with tx on
    // every call.
    static const std::pair<const char*, const char*> chiavi[] = {
        {"progetti", "grProgetti"},
        {"nuovo", "grNuovo"},
        {"spiegaProgetti", "grSpiegaProgetti"},
        {"nessunProgetto", "grNessunProgetto"},
        {"togliProgetto", "grTogliProgetto"},
        {"persone", "grPersone"},
        {"collega", "grCollega"},
        {"togliPersona", "grTogliPersona"},
        {"spiegaCollega", "grSpiegaCollega"},
        {"dispositivi", "grDispositivi"},
        {"togliDispositivo", "grTogliDispositivo"},
        {"spiegaDispositivi", "grSpiegaDispositivi"},
        {"computer", "grComputer"},
        {"togliComputer", "grTogliComputer"},
        {"spiegaComputer", "grSpiegaComputer"},
        {"annulla", "annulla"},
        {"conferma", "conferma"},
        {"titoloProgetto", "grTitoloProgetto"},
        {"nomeProgetto", "grNomeProgetto"},
        {"notaNomeProgetto", "grNotaNomeProgetto"},
        {"raccolta", "grRaccolta"},
        {"crea", "crea"},
    };
    QVariantMap out;
    // QString::fromLatin1 is enough here because the keys are plain ASCII literals.
    for (const auto& [chiave, id] : chiavi) out.insert(QString::fromLatin1(chiave), tx(id));
    // The hint is the default collection's own name in the vault, the same in both languages.
    out.insert(QStringLiteral("suggerimentoRaccolta"), u("Progetto …"));
    return out;
}

bool SezioneGruppo::sonoTitolare() const {
    return _stato.sonoTitolare();
}

QVariantMap SezioneGruppo::conferma() const {
    // "aperta" is true exactly while a callback is pending in _dopoConferma.
    return {{QStringLiteral("aperta"), static_cast<bool>(_dopoConferma)},
            {QStringLiteral("titolo"), _titoloConferma},
            {QStringLiteral("testo"), _testoConferma}};
}

void SezioneGruppo::aggiorna() {
    // While the Gruppo view is not shown, the rows and titles are left as they were, so they can
    // be stale until a call made while the section is visible.
    if (!Home::inVista(this, Home::kGruppo)) return;
    const Motore* m = _stato.motore.get();
    // With no engine or no state, every model is emptied and cambiata is still emitted, so the UI
    // clears too.
    if (!m || !m->stato) {
        _titoloTu = _descrizioneTu = QString();
        _progetti.imposta({});
        _persone.imposta({});
        _dispositivi.imposta({});
        _computer.imposta({});
        Q_EMIT cambiata();
        return;
    }
    const Stato& s = *m->stato;
    const std::optional<std::string> mia = m->miaEmail();
    const bool titolare = sonoTitolare();
    // With no signer, `questo` is empty, and no device row is marked as this one.
    const std::string questo = m->io ? m->io->pub() : std::string();

    _titoloTu = tx("grTu").arg(nomeInRegistro(s, mia));
    // Someone who is not in the ledger gets the "not in the ledger" description instead of a role
    // line.
    const Persona* io = mia ? s.persone().trova(*mia) : nullptr;
    _descrizioneTu = io ? descriviPersona(s, *io) : tx("grNonNelRegistro");

    // People: owners first, then colleagues, each in the ledger's order.
    std::vector<const Persona*> persone;
    // There are two passes, owners first and then everyone else; the ledger's order is kept within
    // each pass.
    for (const bool titolari : {true, false})
        for (const auto& [email, p] : s.persone())
            if ((p.ruolo == "titolare") == titolari) persone.push_back(&p);
    auto nomeDi = [](const Persona& p) { return p.nome ? q(*p.nome) : q(p.email); };

    QList<QVariantMap> righe;
    std::vector<QString> nomiProgetti;
    for (const auto& [nome, a] : s.ambiti()) nomiProgetti.push_back(q(nome));
    // Project names are sorted as QStrings, in code-unit order, not in the order of the ledger's
    // map.
    std::sort(nomiProgetti.begin(), nomiProgetti.end());
    for (const QString& nome : nomiProgetti) {
        const Ambito& a = *s.ambiti().trova(nome.toStdString());
        QStringList colleghi;
        for (const Persona* p : persone)
            if (std::find(p->ambiti.begin(), p->ambiti.end(), a.nome) != p->ambiti.end()) colleghi << nomeDi(*p);
        // A project with no collection of its own shows the default "Progetto <name>" collection.
        const QString raccolta = a.raccolta ? q(*a.raccolta) : u("Progetto ") + nome;
        righe << QVariantMap{
            {QStringLiteral("nome"), nome},
            {QStringLiteral("titolo"), nome},
            {QStringLiteral("sottotitolo"),
             tx("grProgettoSotto").arg(nome, raccolta, colleghi.isEmpty() ? tx("nessuno") : colleghi.join(u(", ")))}};
    }
    _progetti.imposta(righe);

    righe.clear();
    for (const Persona* p : persone) {
        // Counts the ledger's devices whose persona equals this e-mail; it rescans every device
        // for each person.
        std::size_t dispositivi = 0;
        for (const auto& [pub, d] : s.dispositivi())
            if (d.persona == p->email) ++dispositivi;
        const bool sonoIo = mia && *mia == p->email;
        const QString nome = nomeDi(*p);
        righe << QVariantMap{
            {QStringLiteral("email"), q(p->email)},
            {QStringLiteral("iniziale"), nome.left(1).toUpper()},
            {QStringLiteral("titolo"), nome + (sonoIo ? tx("grTuSuffisso") : QString())},
            {QStringLiteral("sottotitolo"),
             tx("grPersonaSotto").arg(q(p->email), descriviPersona(s, *p), QString::number(dispositivi))},
            {QStringLiteral("modificabile"), titolare && !sonoIo}};
    }
    _persone.imposta(righe);

    righe.clear();
    for (const Dispositivo* d : perPersona(s.dispositivi())) {
        const bool questoDispositivo = d->pub == questo;
        // Only the exact string "android" gets the smartphone icon; anything else, including a
        // non-string, gets the computer icon.
        const bool android = d->piattaforma.is_string() && d->piattaforma.get<std::string>() == "android";
        righe << QVariantMap{
            {QStringLiteral("pub"), q(d->pub)},
            {QStringLiteral("icona"), android ? QStringLiteral("smartphone") : QStringLiteral("computer")},
            {QStringLiteral("titolo"), testoRecord(d->nome) + (questoDispositivo ? tx("grQuesto") : QString())},
            {QStringLiteral("sottotitolo"), tx("grDispositivoSotto")
                                                .arg(nomeInRegistro(s, d->persona), piattaformaInParole(d->piattaforma),
                                                     codiceIntero(codiceAbbinamento(d->pub)))},
            {QStringLiteral("rimovibile"), !questoDispositivo && (titolare || (mia && d->persona == *mia))}};
    }
    _dispositivi.imposta(righe);

    righe.clear();
    for (const Host* h : perPersona(s.hostAbbinati())) {
        const Persona* chi = s.persona(h->persona);
        // A computer belonging to an owner gets the all-projects subtitle; other people's
        // computers get the per-project one.
        const bool tutte = chi && chi->ruolo == "titolare";
        righe << QVariantMap{
            {QStringLiteral("pub"), q(h->pub)},
            {QStringLiteral("titolo"), testoRecord(h->nome)},
            {QStringLiteral("sottotitolo"), tx(tutte ? "grComputerTutte" : "grComputerProgetti")
                                                .arg(nomeInRegistro(s, h->persona), codiceIntero(codiceAbbinamento(h->pub)))},
            {QStringLiteral("rimovibile"), titolare || (mia && h->persona == *mia)}};
    }
    _computer.imposta(righe);
    Q_EMIT cambiata();
}

void SezioneGruppo::_conferma(QString titolo, QString testo, std::function<void()> poi) {
    // A new request replaces any pending callback without running it.
    _titoloConferma = std::move(titolo);
    _testoConferma = std::move(testo);
    _dopoConferma = std::move(poi);
    Q_EMIT cambiata();
}

void SezioneGruppo::rispondiConferma(bool si) {
    if (!_dopoConferma) return;
    // The callback is moved out and the slot is cleared before it runs. This closes the dialog
    // first and lets a callback that opens a new confirmation keep it.
    std::function<void()> poi = std::move(_dopoConferma);
    _dopoConferma = nullptr;
    Q_EMIT cambiata();
    if (si) poi();
}

void SezioneGruppo::togliProgetto(const QString& nome) {
    if (!sonoTitolare()) return;
    // `nome` is captured by value, since the callback runs later, after the confirmation.
    _conferma(tx("grTogliereProgetto").arg(nome), tx("grTogliereProgettoTesto"), [this, nome] {
        const std::string n = nome.toStdString();
        // The task is not awaited; its outcome is left to cambiaGruppo.
        [[maybe_unused]] auto t =
            cambiaGruppo(tx("grMotivoTogliProgetto").arg(nome), [n](Motore& m) { return m.togliProgetto(n); });
    });
}

void SezioneGruppo::togliPersona(const QString& email) {
    const Motore* m = _stato.motore.get();
    if (!m || !sonoTitolare()) return;
    const std::optional<std::string> mia = m->miaEmail();
    // The viewer cannot remove themselves, even as an owner.
    if (mia && q(*mia) == email) return;
    const QString nome = nomeInRegistro(*m->stato, email.toStdString());
    _conferma(tx("grTogliere").arg(nome), tx("grToglierePersonaTesto"), [this, email] {
        const std::string e = email.toStdString();
        [[maybe_unused]] auto t =
            cambiaGruppo(tx("grMotivoTogliPersona").arg(email), [e](Motore& m) { return m.togliPersona(e); });
    });
}

void SezioneGruppo::togliDispositivo(const QString& pub) {
    const Motore* m = _stato.motore.get();
    if (!m) return;
    const Dispositivo* d = m->stato->dispositivi().trova(pub.toStdString());
    // These checks repeat the row's rimovibile rule, so a call from QML cannot get around the
    // hidden button.
    if (!d || d->pub == m->io->pub()) return;
    const std::optional<std::string> mia = m->miaEmail();
    if (!sonoTitolare() && !(mia && d->persona == *mia)) return;
    // Two devices with one name: the code says which one goes.
    const QString titolo = omonimo(m->stato->dispositivi(), *d)
                               ? tx("grTogliereConCodice").arg(testoRecord(d->nome), codiceIntero(codiceAbbinamento(d->pub)))
                               : tx("grTogliere").arg(testoRecord(d->nome));
    _conferma(titolo, tx("grTogliereDispositivoTesto"), [this, pub] {
        const std::string k = pub.toStdString();
        [[maybe_unused]] auto t = esegui([k](Motore& m) { return m.rimuoviDispositivo(k); });
    });
}

void SezioneGruppo::togliComputer(const QString& pub) {
    const Motore* m = _stato.motore.get();
    if (!m) return;
    const Host* h = m->stato->hostAbbinati().trova(pub.toStdString());
    if (!h) return;
    const std::optional<std::string> mia = m->miaEmail();
    if (!sonoTitolare() && !(mia && h->persona == *mia)) return;
    // Same namesake rule as for devices, with the "scollegare" texts.
    const QString titolo = omonimo(m->stato->hostAbbinati(), *h)
                               ? tx("grScollegareConCodice").arg(testoRecord(h->nome), codiceIntero(codiceAbbinamento(h->pub)))
                               : tx("grScollegare").arg(testoRecord(h->nome));
    _conferma(titolo, tx("grScollegareTesto"), [this, pub] {
        const std::string k = pub.toStdString();
        [[maybe_unused]] auto t = esegui([k](Motore& m) { return m.rimuoviHost(k); });
    });
}

void SezioneGruppo::apriNuovoProgetto() {
    // Only owners can open the dialog; for anyone else the call does nothing.
    if (!sonoTitolare()) return;
    _nuovoProgettoAperto = true;
    Q_EMIT cambiata();
}

void SezioneGruppo::chiudiNuovoProgetto() {
    if (!_nuovoProgettoAperto) return;
    _nuovoProgettoAperto = false;
    Q_EMIT cambiata();
}

void SezioneGruppo::creaProgetto(const QString& nome, const QString& raccolta) {
    // The dialog closes first, whether or not the input is accepted.
    chiudiNuovoProgetto();
    const QString pulito = nome.trimmed();
    if (pulito.isEmpty()) return;
    const QString r = raccolta.trimmed();
    // The ledger would refuse these only after publication; nothing is asked or sent.
    try {
        (void)nomeAmbito(nome.toStdString());
        // The length is measured by lunghezzaTesto on the trimmed text and compared with the 200
        // bound.
        if (lunghezzaTesto(r.toStdString()) > kRaccoltaMassima)
            throw std::runtime_error("raccolta o descrizione non valide");
    } catch (const std::exception& e) {
        _stato.errore = QString::fromUtf8(e.what());
        _stato.notifica();
        return;
    }
    const std::string n = nome.toStdString();
    std::optional<std::string> rac;
    // An empty collection becomes nullopt, which aggiorna then shows as the default "Progetto
    // <name>".
    if (!r.isEmpty()) rac = r.toStdString();
    [[maybe_unused]] auto t =
        cambiaGruppo(tx("grMotivoCreaProgetto").arg(pulito), [n, rac](Motore& m) { return m.creaProgetto(n, rac); });
}

void SezioneGruppo::_chiudiEditor() {
    if (!_editor) return;
    // deleteLater is used because this slot runs from the editor's own chiudi signal, and deleting
    // the sender during its own emission is not allowed in Qt.
    _editor->deleteLater();
    _editor = nullptr;
    Q_EMIT cambiata();
}

void SezioneGruppo::modificaPersona(const QString& email) {
    const Motore* m = _stato.motore.get();
    // Only one editor can be open at a time; a second call while one is open does nothing.
    if (!m || !sonoTitolare() || _editor) return;
    const Persona* p = nullptr;
    // An empty e-mail opens the editor on a new colleague, with a null person; an unknown or own
    // e-mail opens nothing.
    if (!email.isEmpty()) {
        const std::optional<std::string> mia = m->miaEmail();
        if (mia && q(*mia) == email) return;
        p = m->stato->persone().trova(email.toStdString());
        if (!p) return;
    }
    // The clock can be injected through AzioniApp; otherwise adesso() gives seconds since the
    // epoch, converted to today's local date below.
    const std::int64_t ora = _azioni.adesso ? _azioni.adesso() : adesso();
    auto* e = new EditorPersona(*m->stato, p, QDateTime::fromSecsSinceEpoch(ora).toLocalTime().date(), this);
    connect(e, &EditorPersona::chiudi, this, &SezioneGruppo::_chiudiEditor);
    // Saving only starts the group change; the editor closes through its chiudi signal, not here.
    e->salvata = [this](PersonaDaSalvare d) {
        const QString motivo =
            tx(d.ruolo == "titolare" ? "grMotivoSalvaTitolare" : "grMotivoSalvaCollega").arg(q(d.email));
        [[maybe_unused]] auto t = cambiaGruppo(
            motivo, [d](Motore& m) { return m.salvaPersona(d.ambiti, d.email, d.nome, d.ruolo, d.scade); });
    };
    _editor = e;
    Q_EMIT cambiata();
}

}  // namespace olmavanti
