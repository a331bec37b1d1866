// The Windows toast document, read back with an XML parser: the element and attribute
// structure, and hostile texts from agents coming back unchanged.
#include "piattaforma/toast_windows.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>
#include <stdexcept>

namespace olmavanti {
namespace {

// An element as read: name, attributes in document order, its text and its children.
struct Nodo {
    // Kept as an ordered list, not a map, so tests can check attribute order and that no
    // unexpected attribute is present.
    QString nome;
    QList<std::pair<QString, QString>> attributi;
    // Every character run directly inside this element is concatenated. Text inside children goes
    // to the children, and comments are dropped.
    QString testo;
    QList<Nodo> figli;

    // Returns the first attribute with that name, or an empty string when it is absent. A missing
    // attribute and an empty one look alike here, so nomiAttributi is used to check presence.
    QString attributo(const QString& n) const {
        for (const auto& [k, v] : attributi)
            if (k == n) return v;
        return {};
    }
    QStringList nomiAttributi() const {
        QStringList r;
        for (const auto& a : attributi) r << a.first;
        return r;
    }
    QStringList nomiFigli() const {
        QStringList r;
        for (const Nodo& f : figli) r << f.nome;
        return r;
    }
};

// Called with the reader on a start element. Each nested call consumes its child up to and
// including the child's end element, so this loop continues with the next sibling. The loop stops
// at this element's own end.
Nodo leggiNodo(QXmlStreamReader& x) {
    Nodo n{x.name().toString(), {}, {}, {}};
    for (const QXmlStreamAttribute& a : x.attributes()) n.attributi.append({a.name().toString(), a.value().toString()});
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement())
            n.figli.append(leggiNodo(x));
        else if (x.isCharacters())
            n.testo += x.text();
        else if (x.isEndElement())
            break;
    }
    return n;
}

// Skips to the first element and reads it as the root. It then drains the rest, so malformed
// content after the root still shows up in hasError.
Nodo leggi(const QString& documento) {
    QXmlStreamReader x(documento);
    while (!x.atEnd() && !x.isStartElement()) x.readNext();
    Nodo radice = leggiNodo(x);
    while (!x.atEnd()) x.readNext();
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString() << "\n" << documento.toStdString();
    return radice;
}

// Combines markup, both quote kinds, a CDATA closer, a comment, an already escaped "&amp;", a
// CDATA section and a closing tag. Each must be read back as literal text; even "&amp;" must
// return as its five characters.
const QString kOstile = QStringLiteral("«<b>db</b>» & \"x\" 'y' ]]> <!-- --> &amp; <![CDATA[z]]> </toast>");

TEST(ToastWindows, RichiestaConSelezioneEPulsanti) {
    DocumentoToast d;
    d.titolo = QStringLiteral("«") + kOstile + QStringLiteral("» per host\"<1>");
    // An XML parser turns a literal CR LF into a single LF. The CR can only survive if the
    // document encodes it. Only 0x01 and 0x1F, which XML cannot hold, are expected to change.
    d.corpo = QStringLiteral("Motivo <script>\r\nSessione: a\tb\n\u26A0\uFE0F problema 😀 \x01\x1F fine");
    // The payload tries to close the launch attribute and inject an action. It must come back
    // whole as the attribute's value.
    d.payload = QStringLiteral("apri|id\"/><action content=\"x\"/>&");
    d.stile = StileToast::promemoria;
    d.selezione = SelezioneToast{QStringLiteral("durata"),
                                 QStringLiteral("una-volta"),
                                 {{QStringLiteral("una-volta"), QStringLiteral("Una volta")},
                                  {QStringLiteral("sessione-30"), QStringLiteral("30 min · questa sessione")},
                                  {QStringLiteral("x\"y"), kOstile}}};
    d.azioni = {{QStringLiteral("Approva"), QStringLiteral("approva|") + kOstile},
                {QStringLiteral("Rifiuta"), QStringLiteral("rifiuta|r1")},
                {QStringLiteral("Dettagli"), QStringLiteral("apri|r1")}};

    const Nodo toast = leggi(documentoToast(d));
    EXPECT_EQ(toast.nome, QStringLiteral("toast"));
    // Exactly these two attributes, in this order: the promemoria style maps to
    // scenario="reminder" and adds no useButtonStyle.
    EXPECT_EQ(toast.nomiAttributi(), QStringList({"launch", "scenario"}));
    EXPECT_EQ(toast.attributo("launch"), d.payload);
    EXPECT_EQ(toast.attributo("scenario"), QStringLiteral("reminder"));
    ASSERT_EQ(toast.nomiFigli(), QStringList({"visual", "actions"}));

    const Nodo& visual = toast.figli[0];
    ASSERT_EQ(visual.nomiFigli(), QStringList{"binding"});
    const Nodo& binding = visual.figli[0];
    EXPECT_EQ(binding.attributi, (QList<std::pair<QString, QString>>{{"template", "ToastGeneric"}}));
    ASSERT_EQ(binding.nomiFigli(), QStringList({"text", "text"}));
    EXPECT_EQ(binding.figli[0].testo, d.titolo);
    // Characters XML cannot carry at all are replaced, everything else comes back as written.
    QString corpo = d.corpo;
    corpo.replace(QChar(0x01), QChar(0xFFFD)).replace(QChar(0x1F), QChar(0xFFFD));
    EXPECT_EQ(binding.figli[1].testo, corpo);

    const Nodo& actions = toast.figli[1];
    // The selection input comes before the buttons, which is why button i is checked at index i +
    // 1.
    ASSERT_EQ(actions.nomiFigli(), QStringList({"input", "action", "action", "action"}));
    const Nodo& input = actions.figli[0];
    EXPECT_EQ(input.attributi, (QList<std::pair<QString, QString>>{
                                   {"id", "durata"}, {"type", "selection"}, {"defaultInput", "una-volta"}}));
    // Choices keep their given order. The third has a quote in its id and the hostile text as its
    // content.
    ASSERT_EQ(input.nomiFigli(), QStringList({"selection", "selection", "selection"}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(input.figli[i].nomiAttributi(), QStringList({"id", "content"}));
        EXPECT_EQ(input.figli[i].attributo("id"), d.selezione->scelte[i].id);
        EXPECT_EQ(input.figli[i].attributo("content"), d.selezione->scelte[i].contenuto);
    }
    for (int i = 0; i < 3; ++i) {
        const Nodo& a = actions.figli[i + 1];
        EXPECT_EQ(a.nomiAttributi(),
                  QStringList({"content", "arguments", "activationType", "afterActivationBehavior"}));
        EXPECT_EQ(a.attributo("content"), d.azioni[i].contenuto);
        EXPECT_EQ(a.attributo("arguments"), d.azioni[i].argomenti);
        EXPECT_EQ(a.attributo("activationType"), QStringLiteral("foreground"));
        EXPECT_EQ(a.attributo("afterActivationBehavior"), QStringLiteral("default"));
        // Buttons have no child elements of their own.
        EXPECT_TRUE(a.figli.isEmpty());
    }
}

TEST(ToastWindows, StiliEDocumentiSenzaAzioni) {
    DocumentoToast proposta;
    proposta.titolo = QStringLiteral("Claude propone una modifica al gruppo");
    proposta.corpo = QStringLiteral("perché\n• Aggiunge il progetto «web»");
    proposta.payload = QStringLiteral("proposta|p1");
    proposta.stile = StileToast::pulsanti;
    proposta.azioni = {{QStringLiteral("Apri"), QStringLiteral("proposta|p1")}};
    const Nodo t = leggi(documentoToast(proposta));
    // The pulsanti style gives useButtonStyle="true" and no scenario attribute.
    EXPECT_EQ(t.nomiAttributi(), QStringList({"launch", "useButtonStyle"}));
    EXPECT_EQ(t.attributo("useButtonStyle"), QStringLiteral("true"));
    ASSERT_EQ(t.nomiFigli(), QStringList({"visual", "actions"}));
    EXPECT_EQ(t.figli[1].nomiFigli(), QStringList{"action"});
    // Accented letters, the bullet and the angle quotes in the body come back unchanged.
    EXPECT_EQ(t.figli[0].figli[0].figli[1].testo, proposta.corpo);

    // The test notification: the platform's default presentation, nothing to press.
    const Nodo prova = leggi(documentoToast({QStringLiteral("Olmavanti"),
                                             QStringLiteral("Le notifiche funzionano."),
                                             QString(),
                                             StileToast::predefinito,
                                             std::nullopt,
                                             {}}));
    // launch is present even with an empty payload. With no actions and no selection, no actions
    // element is written.
    EXPECT_EQ(prova.nomiAttributi(), QStringList{"launch"});
    EXPECT_EQ(prova.nomiFigli(), QStringList{"visual"});

    DocumentoToast troppe = proposta;
    // One action over kMassimoAzioniToast makes documentoToast throw instead of dropping the extra
    // action.
    troppe.azioni = QList<AzioneToast>(kMassimoAzioniToast + 1, AzioneToast{QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_THROW(documentoToast(troppe), std::invalid_argument);
}

}  // namespace
}  // namespace olmavanti
