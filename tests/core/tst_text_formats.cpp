// Text from the catalogue, the registry, the checks, the AI providers and the user is drawn as plain
// text: left to guess, a Text item renders anything that looks like markup, and an <img> in it makes
// the program fetch the address it names. So every text item of the views states its format, and a
// rich format stands only where the line says why (the program's own, escaped texts).
#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

/** The source with comments and the insides of string literals blanked, line breaks kept. */
QString code(const QString &src)
{
    QString out = src;
    const qsizetype n = src.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = src.at(i);
        if (c == u'/' && i + 1 < n && src.at(i + 1) == u'/') {
            while (i < n && src.at(i) != u'\n')
                out[i++] = u' ';
            --i;
        } else if (c == u'/' && i + 1 < n && src.at(i + 1) == u'*') {
            const qsizetype end = src.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            for (; i < stop; ++i)
                out[i] = src.at(i) == u'\n' ? u'\n' : u' ';
            --i;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            for (++i; i < n && src.at(i) != c; ++i) {
                if (src.at(i) == u'\\' && i + 1 < n)
                    out[i++] = u' ';
                if (src.at(i) != u'\n')
                    out[i] = u' ';
            }
        }
    }
    return out;
}

qsizetype matchingBrace(const QString &text, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        if (text.at(i) == u'{')
            ++depth;
        else if (text.at(i) == u'}' && --depth == 0)
            return i;
    }
    return text.size();
}

int lineOf(const QString &text, qsizetype at) { return int(text.left(at).count(u'\n')) + 1; }

/**
 * The text items of one QML file that leave their format to a guess, and the rich formats without a
 * reason beside them, as "line: what". A text field draws its text as typed and needs nothing; the
 * shared tooltip of ToolTip.text is made plain once for the engine.
 */
QStringList unstatedFormats(const QString &src)
{
    static const QRegularExpression textItem(QStringLiteral(R"((?<![\w.])(?:\w+\.)?(Text|Label|TextArea|TextEdit|ToolTip)\s*\{)"));
    static const QRegularExpression child(QStringLiteral(R"((?<![\w.])(?:\w+\.)?[A-Z]\w*\s*\{)"));
    static const QRegularExpression stated(QStringLiteral(R"(\btextFormat\s*[:=])"));
    static const QRegularExpression format(QStringLiteral(R"(\btextFormat\s*[:=]([^\n;}]*))"));
    const QString text = code(src);
    const QStringList lines = src.split(u'\n');
    QStringList found;
    for (auto it = textItem.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype open = m.capturedEnd() - 1;
        const qsizetype close = matchingBrace(text, open);
        // The item's own lines: what its child objects say is theirs.
        QString own = text.mid(open + 1, close - open - 1);
        for (qsizetype at = 0;;) {
            const QRegularExpressionMatch inner = child.match(own, at);
            if (!inner.hasMatch())
                break;
            const qsizetype innerOpen = inner.capturedEnd() - 1;
            const qsizetype innerClose = matchingBrace(own, innerOpen);
            own.replace(inner.capturedStart(), innerClose - inner.capturedStart() + 1,
                        QString(innerClose - inner.capturedStart() + 1, u' '));
            at = innerClose + 1;
        }
        if (!own.contains(stated))
            found << QStringLiteral("%1: %2 without a stated format").arg(lineOf(text, m.capturedStart())).arg(m.captured(1));
    }
    for (auto it = format.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString value = m.captured(1).trimmed();
        if (value.endsWith(QStringLiteral(".PlainText")) && !value.contains(u'?'))
            continue;
        const int line = lineOf(text, m.capturedStart());
        const auto commented = [&](int number) { return number >= 1 && number <= lines.size() && lines.at(number - 1).contains(QStringLiteral("//")); };
        if (!commented(line) && !commented(line - 1))
            found << QStringLiteral("%1: format %2 without a reason").arg(line).arg(value);
    }
    return found;
}

} // namespace

class TestTextFormats : public QObject
{
    Q_OBJECT
private slots:
    void scanner_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("found");
        const QStringList none;
        QTest::newRow("a Text that states it") << "Text {\n    textFormat: Text.PlainText\n    text: name\n}" << none;
        QTest::newRow("a Text that guesses") << "Item {\n    Text {\n        text: name\n    }\n}" << QStringList{"2: Text without a stated format"};
        QTest::newRow("on one line") << "Text { text: name; textFormat: Text.PlainText }" << none;
        QTest::newRow("each kind") << "Column {\n Label { text: a }\n TextEdit { text: b }\n TextArea { text: c }\n ToolTip { text: d }\n}"
                                   << QStringList{"2: Label without a stated format", "3: TextEdit without a stated format",
                                                  "4: TextArea without a stated format", "5: ToolTip without a stated format"};
        QTest::newRow("a qualified type") << "T.Label { text: a }" << QStringList{"1: Label without a stated format"};
        QTest::newRow("a component's root") << "component Note: Text { text: a }" << QStringList{"1: Text without a stated format"};
        QTest::newRow("a content item") << "Button {\n    contentItem: Text { text: a }\n}" << QStringList{"2: Text without a stated format"};
        QTest::newRow("the child's format is not the parent's")
            << "Text {\n    text: a\n    Text { textFormat: Text.PlainText }\n}" << QStringList{"1: Text without a stated format"};
        QTest::newRow("a format in a string does not count")
            << "Text { text: \"textFormat: Text.PlainText\" }" << QStringList{"1: Text without a stated format"};
        QTest::newRow("a format in a comment does not count")
            << "Text { text: a } // textFormat: Text.PlainText" << QStringList{"1: Text without a stated format"};
        QTest::newRow("set when made") << "ToolTip { text: a; Component.onCompleted: contentItem.textFormat = Text.PlainText }" << none;
        QTest::newRow("set in a handler's block")
            << "ToolTip {\n    Component.onCompleted: {\n        contentItem.textFormat = Text.PlainText\n    }\n}" << none;
        QTest::newRow("fields and enums are not items")
            << "TextField { text: a; wrapMode: Text.Wrap; horizontalAlignment: Text.AlignHCenter }\nTextInput { text: b }" << none;
        QTest::newRow("a type name in a comment or a string") << "// a Text { here }\nItem { property string s: \"Label {\" }" << none;
        QTest::newRow("rich with its reason above")
            << "Text {\n    // the program's own escaped text, rich for the line height\n    textFormat: Text.RichText\n}" << none;
        QTest::newRow("rich with its reason beside") << "Text { textFormat: Text.StyledText // our own bold\n}" << none;
        QTest::newRow("rich without a reason") << "Text {\n    text: a\n    textFormat: Text.RichText\n}" << QStringList{"3: format Text.RichText without a reason"};
        QTest::newRow("a guess stated") << "Text { textFormat: Text.AutoText }" << QStringList{"1: format Text.AutoText without a reason"};
        QTest::newRow("rich on a plain component") << "MutedText { textFormat: Text.MarkdownText }" << QStringList{"1: format Text.MarkdownText without a reason"};
        QTest::newRow("rich on a condition") << "Text { textFormat: own ? Text.RichText : Text.PlainText }"
                                             << QStringList{"1: format own ? Text.RichText : Text.PlainText without a reason"};
    }
    void scanner()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, found);
        QCOMPARE(unstatedFormats(source), found);
    }

    void everyViewStatesItsFormats()
    {
        const QString root = QStringLiteral(BRONTAVELA_SOURCE_DIR "/src");
        QDirIterator it(root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList found;
        bool any = false;
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            any = true;
            const QString where = file.fileName().mid(root.size() + 1);
            for (const QString &line : unstatedFormats(QString::fromUtf8(file.readAll())))
                found << where + u':' + line;
        }
        QVERIFY(any);
        // One line each: a long message is cut short by the test's output.
        for (const QString &line : std::as_const(found))
            qWarning().noquote() << line;
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 text items guess their format (listed above)").arg(found.size())));
    }
};

QTEST_GUILESS_MAIN(TestTextFormats)
#include "tst_text_formats.moc"
