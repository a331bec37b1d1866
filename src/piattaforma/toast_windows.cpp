/*
 * Builds the XML text of a Windows toast from a DocumentoToast by plain string concatenation.
 * Every caller-supplied text goes through xml, either as element text or, through attributo, as a
 * double-quoted attribute value. The output is the toast element with its launch payload and
 * optional scenario or button style, then a ToastGeneric binding holding title and body. An
 * actions block follows only when there is a selection or at least one button.
 */
#include "piattaforma/toast_windows.h"

#include <stdexcept>

namespace olmavanti {

namespace {

// The Char production of XML 1.0: tab, LF, CR and the ranges that leave out surrogates, U+FFFE and
// U+FFFF. For example U+0001 fails and is replaced.
bool carattereXml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Agents write titles and bodies: nothing they write may close an attribute or open an
// element. Line breaks and tabs become character references, so that attribute value
// normalisation and line-end handling give them back unchanged.
QString xml(const QString& testo) {
    QString r;
    r.reserve(testo.size() + 16);
    // Iterating code points rather than UTF-16 units, so a surrogate pair such as an emoji is
    // tested and copied as one char32_t.
    for (const char32_t c : testo.toUcs4()) {
        switch (c) {
            case '&':
                r += QStringLiteral("&amp;");
                break;
            case '<':
                r += QStringLiteral("&lt;");
                break;
            case '>':
                r += QStringLiteral("&gt;");
                break;
            case '"':
                r += QStringLiteral("&quot;");
                break;
            case '\'':
                r += QStringLiteral("&apos;");
                break;
            case '\n':
                r += QStringLiteral("&#10;");
                break;
            case '\r':
                r += QStringLiteral("&#13;");
                break;
            case '\t':
                r += QStringLiteral("&#9;");
                break;
            // Example: U+0007 fails carattereXml, so one U+FFFD is appended in its place.
            default:
                // Lone surrogates come out of toUcs4 as U+FFFD already.
                r += QString::fromUcs4(carattereXml(c) ? &c : U"\uFFFD", 1);
        }
    }
    return r;
}

QString attributo(const char* nome, const QString& valore) {
    // The leading space lets attributes be chained straight after a tag name, giving <toast
    // launch="..." scenario="reminder".
    return u' ' + QLatin1String(nome) + QStringLiteral("=\"") + xml(valore) + u'"';
}

}  // namespace

QString documentoToast(const DocumentoToast& d) {
    // Checked before any text is built, so a sixth button throws instead of producing an over-long
    // document.
    if (d.azioni.size() > kMassimoAzioniToast)
        throw std::invalid_argument("una notifica di Windows ha al massimo 5 pulsanti");

    QString r = QStringLiteral("<toast") + attributo("launch", d.payload);
    if (d.stile == StileToast::promemoria) r += attributo("scenario", QStringLiteral("reminder"));
    if (d.stile == StileToast::pulsanti) r += attributo("useButtonStyle", QStringLiteral("true"));
    r += QStringLiteral("><visual><binding template=\"ToastGeneric\"><text>") + xml(d.titolo) +
         QStringLiteral("</text><text>") + xml(d.corpo) + QStringLiteral("</text></binding></visual>");

    // With neither a selection nor a button, no empty actions element is written.
    if (d.selezione || !d.azioni.isEmpty()) {
        r += QStringLiteral("<actions>");
        if (d.selezione) {
            r += QStringLiteral("<input") + attributo("id", d.selezione->id) +
                 attributo("type", QStringLiteral("selection")) + attributo("defaultInput", d.selezione->predefinita) +
                 u'>';
            for (const SceltaToast& s : d.selezione->scelte)
                r += QStringLiteral("<selection") + attributo("id", s.id) + attributo("content", s.contenuto) +
                     QStringLiteral("/>");
            r += QStringLiteral("</input>");
        }
        // Every button activates in the foreground with the default after-activation behaviour;
        // only its label and arguments vary.
        for (const AzioneToast& a : d.azioni)
            r += QStringLiteral("<action") + attributo("content", a.contenuto) + attributo("arguments", a.argomenti) +
                 attributo("activationType", QStringLiteral("foreground")) +
                 attributo("afterActivationBehavior", QStringLiteral("default")) + QStringLiteral("/>");
        r += QStringLiteral("</actions>");
    }
    return r + QStringLiteral("</toast>");
}

}  // namespace olmavanti
