// The filter panel's and the chip bar's models: every edit hands over one complete new value,
// which the owner stores and sets back, so a round trip through either editor reaches the same
// filters.
#include "filter_chips_model.h"
#include "filter_panel_model.h"
#include "i18n.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// The business categories both editors are given, as id, name and group. The list order counts:
// roundTripBetweenEditors selects c3 before c1 and still expects the label "Καφετέρια,
// Ξενοδοχείο", with c1 in front as it stands here.
QList<BusinessCategory> categories()
{
    return {{"c1", "Καφετέρια", "Εστίαση"}, {"c2", "Φούρνος", "Εστίαση"}, {"c3", "Ξενοδοχείο", "Διαμονή"},
            {"c4", "Κάμπινγκ", "Διαμονή"}, {"c5", "Φροντιστήριο", "Εκπαίδευση"}};
}

// Areas as id, name and group. names_data leans on this order: of a3 and a1 the label must show
// Αθήνα first, and with the four of them selected Αθήνα is the one that is spelled out.
QList<Area> areas()
{
    return {{"a1", "Αθήνα", "Αττική"}, {"a2", "Χαλάνδρι", "Αττική"}, {"a3", "Μαρούσι", "Αττική"},
            {"a4", "Πάτρα", "Δυτική Ελλάδα"}};
}

// An editor whose owner stores every edit and sets it back, as the browse page does.
template<typename Model>
struct Owned
{
    Model model;
    QList<Filters> edits;
    // Starts from the given filters, or from none. The handler's lambda captures this, so an Owned
    // must stay where it was built; a copy or a move would leave the handler writing to the old
    // object.
    Owned(const Filters &start = {})
    {
        model.setCategories(categories());
        model.setAreas(areas());
        model.setFilters(start);
        // The handler goes in last, so the set-up calls above cannot land in edits, and a test can
        // count its own action from zero.
        model.setHandler([this](const Filters &f) {
            // The value is recorded before it is set back, so edits shows what the editor handed
            // over and not what it made of it later. Setting filters must not call the handler
            // again: that would recurse here and break the checks for one single edit.
            edits.append(f);
            model.setFilters(f);
        });
    }
};

using PanelAction = std::function<void(FilterPanelModel &)>;
using ChipAction = std::function<void(FilterChipsModel &)>;

} // namespace

// Test data columns store their values by meta type, so the two function types have to be declared
// before addColumn and QFETCH use them. The macro specialises a Qt template and must therefore
// stand outside the unnamed namespace that holds the aliases.
Q_DECLARE_METATYPE(PanelAction)
Q_DECLARE_METATYPE(ChipAction)

class TestFilterEditors : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and data row. The language is state of the whole
    // process, and countFormat, panelTexts and tagsAndItems leave it at English, so without the
    // reset the Greek texts expected elsewhere would depend on the order of the tests.
    void init() { I18n::setLang(AppLang::el); }

    // A row holds a start location, one call on the model and the location that must come out. The
    // lambdas are wrapped in PanelAction because the value streamed into a row must have exactly
    // the type of its column.
    void panelEdits_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<PanelAction>("action");
        QTest::addColumn<QString>("location"); // commas are percent-encoded in the location
        // The ids go in as c2, c1 and come out as c1, c2: the location has an order of its own, so
        // the same selection gives the same text however it was clicked together.
        QTest::newRow("categories") << "/" << PanelAction([](auto &m) { m.setCategoryIds({"c2", "c1"}); }) << "/?cat=c1%2Cc2";
        QTest::newRow("areas") << "/" << PanelAction([](auto &m) { m.setAreaIds({"a2"}); }) << "/?area=a2";
        QTest::newRow("mine") << "/" << PanelAction([](auto &m) { m.setMine(true); }) << "/?mine=1";
        // A switch that is off leaves nothing in the location: chains=1 goes away and is not
        // replaced by chains=0, which brings the result back to the bare "/".
        QTest::newRow("chains off") << "/?chains=1" << PanelAction([](auto &m) { m.setIncludeChains(false); }) << "/";
        // The toggle adds to what is already selected. The new client is written in front of the
        // older open, so here too the order of the clicks does not show.
        QTest::newRow("status toggled in") << "/?status=open" << PanelAction([](auto &m) { m.toggleStatus("client"); })
                                           << "/?status=client%2Copen";
        QTest::newRow("status toggled out") << "/?status=open" << PanelAction([](auto &m) { m.toggleStatus("open"); }) << "/";
        QTest::newRow("callback") << "/" << PanelAction([](auto &m) { m.toggleCallback("overdue"); }) << "/?cb=overdue";
        QTest::newRow("stage") << "/" << PanelAction([](auto &m) { m.toggleStage("won"); }) << "/?stage=won";
        QTest::newRow("tag") << "/?tag=t1" << PanelAction([](auto &m) { m.toggleTag("t2"); }) << "/?tag=t1%2Ct2";
        QTest::newRow("web") << "/" << PanelAction([](auto &m) { m.toggleWeb("platform_only"); }) << "/?web=platform_only";
        QTest::newRow("only new") << "/" << PanelAction([](auto &m) { m.setOnlyNew(true); }) << "/?new=1";
        // Clearing removes the six filter keys of the start, cat, area, chains, status, mine and
        // new, but leaves view=list and b=x1, which say how the page is shown and not what is
        // filtered.
        QTest::newRow("clear keeps view and card")
            << "/?cat=c1&area=a1&chains=1&status=open&mine=1&new=1&view=list&b=x1"
            << PanelAction([](auto &m) { m.clear(); }) << "/?view=list&b=x1";
    }

    void panelEdits()
    {
        QFETCH(QString, start);
        QFETCH(PanelAction, action);
        QFETCH(QString, location);
        // The start goes through parseLocation, so a row also depends on its start text being read
        // correctly, not just on the edit itself.
        Owned<FilterPanelModel> owned(FilterEditor::parseLocation(start));
        // The spy is attached after construction, so signals sent while the lists and the start
        // filters were set are not counted.
        QSignalSpy edited(&owned.model, &FilterEditor::edited);
        action(owned.model);
        // The size is checked before first() is called: a failed QCOMPARE leaves the function, so
        // first() is not reached on an empty list.
        QCOMPARE(owned.edits.size(), 1);
        QCOMPARE(owned.edits.first().toLocation(), location);
        // The edit is reported twice over, as a Filters value to the handler and as a location in
        // the edited signal. Both must come exactly once and agree, and the model must show the
        // same location after the owner has set the value back.
        QCOMPARE(edited.size(), 1);
        QCOMPARE(edited.first().first().toString(), location);
        QCOMPARE(owned.model.location(), location);
    }

    // The first toggle adds the status and the second removes it again. Both count as edits, and
    // the end must equal a default Filters, which needs the second toggle to start from the value
    // the owner set back after the first.
    void sameStatusTwiceGivesTwoValues()
    {
        Owned<FilterPanelModel> owned;
        owned.model.toggleStatus(QStringLiteral("rejected"));
        owned.model.toggleStatus(QStringLiteral("rejected"));
        QCOMPARE(owned.edits.size(), 2);
        QCOMPARE(owned.model.filters(), Filters());
    }

    void chipEdits_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<ChipAction>("action");
        QTest::addColumn<QString>("location");
        QTest::newRow("pick dialog applies categories") << "/?cat=c1" << ChipAction([](auto &m) { m.setCategoryIds({"c3"}); })
                                                        << "/?cat=c3";
        QTest::newRow("area chip cleared") << "/?area=a1,a2" << ChipAction([](auto &m) { m.setAreaIds({}); }) << "/";
        QTest::newRow("chains flip") << "/" << ChipAction([](auto &m) { m.toggleChains(); }) << "/?chains=1";
        QTest::newRow("status menu") << "/" << ChipAction([](auto &m) { m.toggleStatus("rejected"); }) << "/?status=rejected";
        QTest::newRow("callback menu") << "/?cb=today" << ChipAction([](auto &m) { m.toggleCallback("today"); }) << "/";
        QTest::newRow("only new flips") << "/?new=1" << ChipAction([](auto &m) { m.toggleOnlyNew(); }) << "/";
        // The chip stands for the pair none and platform_only. With none alone it is not active,
        // so a press completes the pair instead of clearing it.
        QTest::newRow("no web from {none} sets both") << "/?web=none" << ChipAction([](auto &m) { m.toggleNoWeb(); })
                                                     << "/?web=none%2Cplatform_only";
        // Here the pair is complete, so the press removes both. They are given in the other order
        // and with a plain comma, and must still be recognised as the pair.
        QTest::newRow("no web active clears") << "/?web=platform_only,none" << ChipAction([](auto &m) { m.toggleNoWeb(); })
                                             << "/";
        // Active means exactly the pair: with ok selected too the chip counts as off. The press
        // therefore sets the pair and drops ok, going from three values to two, where clearing
        // would have led to "/".
        QTest::newRow("no web with ok as well sets both") << "/?web=ok,none,platform_only"
                                                         << ChipAction([](auto &m) { m.toggleNoWeb(); })
                                                         << "/?web=none%2Cplatform_only";
        // The b key is not a filter of the chip bar but travels in the same value, so an edit has
        // to carry it along unchanged.
        QTest::newRow("selection kept") << "/?b=x9" << ChipAction([](auto &m) { m.toggleChains(); }) << "/?chains=1&b=x9";
    }

    void chipEdits()
    {
        QFETCH(QString, start);
        QFETCH(ChipAction, action);
        QFETCH(QString, location);
        Owned<FilterChipsModel> owned(FilterEditor::parseLocation(start));
        action(owned.model);
        QCOMPARE(owned.edits.size(), 1);
        QCOMPARE(owned.edits.first().toLocation(), location);
    }

    // What the panel sets, the chips show, and what the chips set, the panel shows.
    void roundTripBetweenEditors()
    {
        Owned<FilterPanelModel> panel;
        Owned<FilterChipsModel> chips;
        // These handlers take the place of the ones from Owned, so the edits lists play no part
        // here. Both models get every new value, as with an owner that keeps one state for two
        // editors; the references stay valid because the models live to the end of the function.
        panel.model.setHandler([&](const Filters &f) { panel.model.setFilters(f); chips.model.setFilters(f); });
        chips.model.setHandler([&](const Filters &f) { panel.model.setFilters(f); chips.model.setFilters(f); });

        panel.model.setCategoryIds({"c3", "c1"});
        panel.model.toggleStatus(QStringLiteral("client"));
        // Two toggles are needed to reach the pair that noWebActive() asks for, and the second
        // must build on the result of the first.
        panel.model.toggleWeb(QStringLiteral("none"));
        panel.model.toggleWeb(QStringLiteral("platform_only"));
        QCOMPARE(chips.model.categoryLabel(), QStringLiteral("Καφετέρια, Ξενοδοχείο"));
        QCOMPARE(chips.model.statusLabel(), QStringLiteral("Πελάτης"));
        // With a single status the chip shows that status's colour. Once open joins client below,
        // no one colour fits, and the dot becomes an invalid QColor.
        QCOMPARE(chips.model.statusDot(), LeadStatuses::color(LeadStatus::client));
        QVERIFY(chips.model.noWebActive());
        // The number counts kinds of filter and not values: two categories, one status and two web
        // values make five values but three kinds.
        QCOMPARE(chips.model.moreLabel(), QStringLiteral("Όλα τα φίλτρα (3)"));

        chips.model.toggleStatus(QStringLiteral("open"));
        chips.model.setAreaIds({"a4"});
        chips.model.toggleOnlyNew();
        // Client and open are both selected by now, so the first option of the panel has to be one
        // of these two for the check to hold.
        QCOMPARE(panel.model.statusOptions().at(0).toMap().value("selected").toBool(), true);
        QCOMPARE(panel.model.areaIds(), QStringList{"a4"});
        QVERIFY(panel.model.onlyNew());
        QCOMPARE(chips.model.statusDot(), QColor());
        QCOMPARE(chips.model.statusLabel(), QStringLiteral("Πελάτης, Ανοιχτό"));

        // Clearing in the panel must reach the chips as well: the category chip goes back to its
        // plain title, and the "more" label loses its number instead of showing (0).
        panel.model.clear();
        QCOMPARE(chips.model.location(), QStringLiteral("/"));
        QCOMPARE(chips.model.categoryLabel(), QStringLiteral("Κατηγορία"));
        QCOMPARE(chips.model.moreLabel(), QStringLiteral("Όλα τα φίλτρα"));
        QCOMPARE(panel.model.activeCount(), 0);
    }

    void names_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << QStringList() << "Περιοχή";
        QTest::newRow("two in list order") << QStringList{"a3", "a1"} << "Αθήνα, Μαρούσι";
        // Three or more names would not fit a chip, so the label gives the first in list order and
        // the number of the others: four selected, one shown, 4 - 1 = 3.
        QTest::newRow("four: first and the rest counted") << QStringList{"a4", "a3", "a2", "a1"} << "Αθήνα + 3";
        // Of three ids two are not in the list. They are left out of the count too, so the result
        // is the bare name and not "Χαλάνδρι + 2".
        QTest::newRow("unknown ids not counted") << QStringList{"zz", "a2", "yy"} << "Χαλάνδρι";
        QTest::newRow("only unknown ids") << QStringList{"zz"} << "Περιοχή";
    }

    void names()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, label);
        QList<QPair<QString, QString>> pairs;
        // The pairs keep the order of areas(), and that order decides the label, not the order of
        // the selected ids.
        for (const Area &a : areas())
            pairs.append({a.id, a.name});
        QCOMPARE(FilterChipsModel::names(selected, pairs, QStringLiteral("Περιοχή")), label);
    }

    // An id without a known area gives the chip its plain title, but it must stay in the filters:
    // it still restricts the results, and dropping it would change the location behind the user's
    // back.
    void unknownAreaChipStaysActive()
    {
        Owned<FilterChipsModel> owned(FilterEditor::parseLocation(QStringLiteral("/?area=zz")));
        QCOMPARE(owned.model.areaLabel(), QStringLiteral("Περιοχή"));
        QCOMPARE(owned.model.areaIds(), QStringList{"zz"});
    }

    void countFormat_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        // An invalid QVariant means that no count has arrived yet, and must look different from a
        // count of 0 in the next row.
        QTest::newRow("none") << QVariant() << "…";
        QTest::newRow("0") << QVariant(0) << "0";
        QTest::newRow("999") << QVariant(999) << "999";
        QTest::newRow("1234") << QVariant(1234) << "1.234";
        QTest::newRow("1000000") << QVariant(1000000) << "1.000.000";
        // The value is also passed as a 64-bit integer, so the formatting may not depend on the
        // QVariant holding an int.
        QTest::newRow("1234567") << QVariant(qint64(1234567)) << "1.234.567";
    }

    void countFormat()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(CountFormat().fmt(value), text);
        I18n::setLang(AppLang::en);
        QCOMPARE(CountFormat().fmt(value), text); // "." in both languages
    }

    void panelTexts()
    {
        // A bare model without handler or lists is enough here, since totals and texts do not pass
        // through the edit cycle.
        FilterPanelModel model;
        QSignalSpy counts(&model, &FilterPanelModel::countChanged);
        QCOMPARE(model.countText(), QStringLiteral("Υπολογισμός…"));
        model.setTotal(12345);
        QCOMPARE(model.countText(), QStringLiteral("12.345 αποτελέσματα"));
        QCOMPARE(model.myAreasText(), QStringLiteral("Δεν σας έχουν ανατεθεί περιοχές"));
        model.setMyAreaCount(3);
        QCOMPARE(model.myAreasText(), QStringLiteral("3 περιοχές σας έχουν ανατεθεί"));
        // The count is taken after setTotal and setMyAreaCount, which may have signalled
        // themselves, so the comparison sees just what the language switch adds. QML re-reads a
        // bound text on its notify signal, so without one the old language would stay on screen.
        const qsizetype before = counts.size();
        I18n::setLang(AppLang::en);
        QVERIFY(counts.size() > before);
        // This text follows the language in its separator too, from 12.345 to 12,345, unlike
        // CountFormat, which keeps the dot in both.
        QCOMPARE(model.countText(), QStringLiteral("12,345 results"));
        QCOMPARE(model.myAreasText(), QStringLiteral("3 areas are assigned to you"));
    }

    void tagColors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        QTest::newRow("hash") << "#FF0000" << QColor(255, 0, 0);
        QTest::newRow("no hash") << "00ff00" << QColor(0, 255, 0);
        // With eight digits the first two are the alpha: 80 is dropped and 11, 22, 33 remain as
        // red, green and blue, fully opaque.
        QTest::newRow("alpha dropped") << "#80112233" << QColor(0x11, 0x22, 0x33);
        // QColor itself would accept "red" as a colour name. Here the text must be hex digits, and
        // anything else gives the fallback colour.
        QTest::newRow("not hex") << "red" << QColor(0x5B, 0x8D, 0xEF);
        QTest::newRow("empty") << "" << QColor(0x5B, 0x8D, 0xEF);
        // One hash is taken off, which leaves "#123456"; the remaining hash is not a hex digit, so
        // the fallback applies.
        QTest::newRow("only the first hash removed") << "##123456" << QColor(0x5B, 0x8D, 0xEF);
    }

    void tagColors()
    {
        QFETCH(QString, text);
        QFETCH(QColor, color);
        const QColor got = FilterPanelModel::tagColor(text);
        QCOMPARE(got, color);
        QCOMPARE(got.alpha(), 255);
    }

    void tagsAndItems()
    {
        FilterPanelModel model;
        QCOMPARE(model.tagOptions(), QVariantList());
        model.setTags({{"t1", "Ζεστό", "#ff8800"}});
        model.setFilters(FilterEditor::parseLocation(QStringLiteral("/?tag=t1")));
        const QVariantMap tag = model.tagOptions().first().toMap();
        QCOMPARE(tag.value("label").toString(), QStringLiteral("Ζεστό"));
        QVERIFY(tag.value("selected").toBool());
        model.setCategories(categories());
        // The switch comes after setCategories, so the model has to translate the names it already
        // holds; the id stays c1 in both languages.
        I18n::setLang(AppLang::en);
        const QVariantMap cafe = model.categoryItems().first().toMap();
        QCOMPARE(cafe.value("id").toString(), QStringLiteral("c1"));
        QVERIFY(cafe.value("label").toString() != QStringLiteral("Καφετέρια")); // translated name
        // The location knows three web values, ok among them, but the panel offers just two.
        QCOMPARE(model.webOptions().size(), 2);
        QCOMPARE(model.stageOptions().size(), 5);
    }
};

// The models need no window, so a plain QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestFilterEditors)
#include "tst_filter_editors.moc"
