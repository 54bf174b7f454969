// Finds the literal texts passed to I18n::tr / I18n.tr in C++ and QML sources.
#include "i18n_scanner.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {


/** Reads one escaped string literal starting at pos (at the opening quote); advances pos past it. */
std::optional<QString> readQuoted(const QString &src, qsizetype &pos)
{
    const QChar quote = src.at(pos);
    QString out;
    for (qsizetype i = pos + 1; i < src.size(); ++i) {
        const QChar c = src.at(i);
        if (c == quote) {
            pos = i + 1;
            return out;
        }
        if (c == u'\n')
            return std::nullopt;
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (++i >= src.size())
            return std::nullopt;
        const QChar e = src.at(i);
        switch (e.unicode()) {
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'u': {
            bool ok = false;
            const uint code = src.mid(i + 1, 4).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            out += QChar(char16_t(code));
            i += 4;
            break;
        }
        default: out += e; break;
        }
    }
    return std::nullopt;
}

void skipSpace(const QString &src, qsizetype &pos)
{
    while (pos < src.size() && src.at(pos).isSpace())
        ++pos;
}

/**
 * The literal text at pos: C++ string literals (with u/u8/L prefixes, _s suffix, raw strings,
 * adjacent pieces, QStringLiteral/QString::fromUtf8/... wrappers) or JS strings in QML. Nothing when
 * the argument is not a plain literal (a variable, a call, a concatenation with one).
 */
std::optional<QString> readLiteralArgument(const QString &src, qsizetype pos, bool cpp)
{
    skipSpace(src, pos);
    int wrappers = 0;
    if (cpp) {
        static const QRegularExpression wrapper(QStringLiteral(
            R"(\G(?:QStringLiteral|QString::fromUtf8|QString::fromLatin1|QLatin1String|QLatin1StringView|QStringView|QString|u8?"_qs)\s*\()"));
        for (;;) {
            const auto m = wrapper.match(src, pos);
            if (!m.hasMatch())
                break;
            pos = m.capturedEnd();
            skipSpace(src, pos);
            ++wrappers;
        }
    }
    QString text;
    bool any = false;
    for (;;) {
        skipSpace(src, pos);
        if (pos >= src.size())
            return std::nullopt;
        if (cpp) {
            static const QRegularExpression raw(QStringLiteral(R"(\G(?:u8|u|U|L)?R"([^()\\\s]{0,16})\()"));
            const auto m = raw.match(src, pos);
            if (m.hasMatch()) {
                const QString end = u')' + m.captured(1) + u'"';
                const qsizetype close = src.indexOf(end, m.capturedEnd());
                if (close < 0)
                    return std::nullopt;
                text += src.mid(m.capturedEnd(), close - m.capturedEnd());
                pos = close + end.size();
                any = true;
                continue;
            }
            static const QRegularExpression prefix(QStringLiteral(R"(\G(?:u8|u|U|L)(?="))"));
            const auto p = prefix.match(src, pos);
            if (p.hasMatch())
                pos = p.capturedEnd();
            if (src.at(pos) != u'"')
                break;
        } else if (src.at(pos) != u'"' && src.at(pos) != u'\'') {
            break;
        }
        const auto piece = readQuoted(src, pos);
        if (!piece)
            return std::nullopt;
        text += *piece;
        any = true;
        if (cpp && src.mid(pos, 2) == u"_s")
            pos += 2;
        if (!cpp)
            break; // JS has no adjacent-literal concatenation
    }
    if (!any)
        return std::nullopt;
    for (int i = 0; i < wrappers; ++i) {
        skipSpace(src, pos);
        if (pos >= src.size() || src.at(pos) != u')')
            return std::nullopt;
        ++pos;
    }
    skipSpace(src, pos);
    // The literal must be the whole argument: followed by "," (trf's arguments) or ")".
    if (pos >= src.size() || (src.at(pos) != u',' && src.at(pos) != u')'))
        return std::nullopt;
    return text;
}

} // namespace

QList<Use> scan(const QString &src, bool cpp, const QString &file)
{
    static const QRegularExpression cppCall(QStringLiteral(R"(\bI18n::trf?\s*\()"));
    static const QRegularExpression qmlCall(QStringLiteral(R"(\bI18n\.trf?\s*\()"));
    QList<Use> uses;
    auto it = (cpp ? cppCall : qmlCall).globalMatch(src);
    while (it.hasNext()) {
        const auto m = it.next();
        if (const auto text = readLiteralArgument(src, m.capturedEnd(), cpp)) {
            const int line = int(src.left(m.capturedStart()).count(u'\n')) + 1;
            uses.append({*text, QStringLiteral("%1:%2").arg(file).arg(line)});
        }
    }
    return uses;
}

QSet<QString> placeholders(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(\{\d+\})"));
    QSet<QString> found;
    auto it = pattern.globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured());
    return found;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}


void addScannerRows()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("cpp");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("plain") << R"(x = I18n::tr("Χάρτης");)" << true << QStringList{"Χάρτης"};
    QTest::newRow("QStringLiteral") << R"(I18n::tr(QStringLiteral("Άκυρο")))" << true << QStringList{"Άκυρο"};
    QTest::newRow("u prefix and _s") << R"(I18n::tr(u"Ναι"_s))" << true << QStringList{"Ναι"};
    QTest::newRow("trf with args") << R"(I18n::trf(QStringLiteral("{0} από {1}"), {a, b}))" << true << QStringList{"{0} από {1}"};
    QTest::newRow("escapes") << R"(I18n::tr("τελευταία:\n{0}, {1}"))" << true << QStringList{"τελευταία:\n{0}, {1}"};
    QTest::newRow("adjacent pieces") << "I18n::tr(\"Α\"\n   \"Β\")" << true << QStringList{"ΑΒ"};
    QTest::newRow("raw string") << "I18n::tr(QStringLiteral(R\"(Σ \"ε\")\"))" << true << QStringList{"Σ \"ε\""};
    QTest::newRow("variable skipped") << R"(I18n::tr(label); I18n::tr(name()))" << true << QStringList();
    QTest::newRow("concatenation skipped") << R"(I18n::tr("Α" + x))" << true << QStringList();
    QTest::newRow("Qt's own tr ignored") << R"(tr("Hello"); QObject::tr("x"))" << true << QStringList();
    QTest::newRow("qml double") << R"(text: I18n.tr("Χάρτης"))" << false << QStringList{"Χάρτης"};
    QTest::newRow("qml single and trf") << R"(I18n.trf('Αποτυχία: {0}', [e]); I18n.tr(x))" << false << QStringList{"Αποτυχία: {0}"};
    QTest::newRow("qml concatenation skipped") << R"(I18n.tr("Α" + b))" << false << QStringList();
    }

QStringList duplicateKeys(const QString &jsonText, int *rows)
{
    static const QRegularExpression row(QStringLiteral(R"re(^\s*"((?:[^"\\]|\\.)*)"\s*:)re"), QRegularExpression::MultilineOption);
    QSet<QString> seen;
    QStringList duplicates;
    auto it = row.globalMatch(jsonText);
    *rows = 0;
    while (it.hasNext()) {
        const QString key = it.next().captured(1);
        ++*rows;
        if (seen.contains(key))
            duplicates << key;
        seen.insert(key);
    }
    return duplicates;
}
