// The list view's rows: what they show follows a change of language without a reset, and a
// business name is shown as the text it is, markup included.
#include "browse_page_model.h"
#include "i18n.h"
#include "quick_find.h"
#include "widgets_setup.h"

#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

namespace {

Business business(const QString &id, const QString &name, bool callback)
{
    Business b;
    b.id = id;
    b.name = name;
    b.categoryId = QStringLiteral("cafe");
    b.areaId = QStringLiteral("athens");
    b.phone = QStringLiteral("2101000001");
    if (callback)
        b.callbackDate = DateTime::localDate(QDate(2026, 3, 9));
    return b;
}

// As the browse controller names them: categories translated, areas as stored.
void fill(BusinessListModel &model, const QList<Business> &rows)
{
    model.setBusinesses(
        rows, [](const QString &) { return I18n::tr(QStringLiteral("Καφετέρια")); },
        [](const QString &) { return QStringLiteral("Αθήνα"); });
}

// Delegates hang in the item tree only, not under their view as QObject children.
QList<QQuickItem *> allItems(QQuickItem *item)
{
    QList<QQuickItem *> items{item};
    for (QQuickItem *child : item->childItems())
        items += allItems(child);
    return items;
}

QString role(const BusinessListModel &model, int row, int role)
{
    return model.data(model.index(row), role).toString();
}

} // namespace

class TestBusinessList : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { I18n::setLang(AppLang::el); }

    void languageChangeRewritesTheRows()
    {
        I18n::setLang(AppLang::el);
        BusinessListModel model;
        fill(model, {business(QStringLiteral("b"), QStringLiteral("Φούρνος"), false),
                     business(QStringLiteral("a"), QStringLiteral("Καφέ"), true)});
        QCOMPARE(role(model, 0, BusinessListModel::SubtitleRole), QStringLiteral("Καφετέρια · Αθήνα"));
        const QString greekCallback = role(model, 0, BusinessListModel::CallbackRole);
        QVERIFY(greekCallback.startsWith(QStringLiteral("Επανάκληση ")));

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        I18n::setLang(AppLang::en);
        // The same rows in the same order (a reset would throw the list back to the top).
        QCOMPARE(reset.size(), 0);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), 1);
        QCOMPARE(role(model, 0, BusinessListModel::NameRole), QStringLiteral("Καφέ"));
        QCOMPARE(role(model, 0, BusinessListModel::SubtitleRole), QStringLiteral("Café · Αθήνα"));
        QCOMPARE(role(model, 1, BusinessListModel::SubtitleRole), QStringLiteral("Café · Αθήνα"));
        QVERIFY2(role(model, 0, BusinessListModel::CallbackRole).startsWith(QStringLiteral("Callback ")),
                 qPrintable(role(model, 0, BusinessListModel::CallbackRole)));
        QVERIFY(role(model, 1, BusinessListModel::CallbackRole).isEmpty());
        QCOMPARE(role(model, 0, BusinessListModel::PhoneRole), QStringLiteral("2101000001"));

        I18n::setLang(AppLang::el);
        QCOMPARE(role(model, 0, BusinessListModel::CallbackRole), greekCallback);
    }

    void namesStayText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("line break") << QStringLiteral("Καφέ<br>Δεύτερη γραμμή");
        QTest::newRow("bold") << QStringLiteral("<b>Φούρνος</b>");
        QTest::newRow("image") << QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">Ψητοπωλείο");
    }

    void namesStayText()
    {
        QFETCH(QString, name);
        BusinessListModel model;
        fill(model, {business(QStringLiteral("x"), name, false)});
        QQuickView view;
        WidgetsSetup::prepareEngine(view.engine());
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}});
        view.setSource(QUrl(QStringLiteral("qrc:/Brontavela/Browse/BusinessList.qml")));
        QCOMPARE(view.status(), QQuickView::Ready);
        view.resize(900, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QQuickItem *nameText = nullptr;
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = findItem(view.rootObject(), QStringLiteral("row_x"))));
        for (QQuickItem *item : allItems(row))
            if (item->property("text").toString() == name)
                nameText = item;
        QVERIFY(nameText);
        // Shown as typed: one line, every character of the name laid out (as markup it would lose
        // the tags' width, or break into two lines).
        QCOMPARE(nameText->property("lineCount").toInt(), 1);
        const QFontMetricsF metrics(nameText->property("font").value<QFont>());
        QVERIFY2(nameText->property("contentWidth").toReal() >= 0.95 * metrics.horizontalAdvance(name),
                 qPrintable(QString::number(nameText->property("contentWidth").toReal())));
    }
};

QTEST_MAIN(TestBusinessList)
#include "tst_business_list.moc"
