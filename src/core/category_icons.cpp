#include "category_icons.h"

#include <initializer_list>

namespace {

struct Rule
{
    std::initializer_list<const char16_t *> patterns;
    AppIcon icon;
};

// Order matters: overlapping names take the first rule that matches.
const Rule kRules[] = {
    {{u"φούρνος", u"αρτοπ"}, Icons::bakery},
    {{u"ζαχαροπλ", u"παγωτ"}, Icons::iceCream},
    {{u"καφετέρ", u"καφέ"}, Icons::coffee},
    {{u"μπαρ", u"κλαμπ", u"νυχτερ"}, Icons::cocktail},
    {{u"πιτσ"}, Icons::pizza},
    {{u"fast food", u"burger", u"σουβλ", u"ψητοπ"}, Icons::hamburger},
    {{u"εστιατ", u"ταβέρν", u"ψαροτ", u"catering"}, Icons::restaurant},
    {{u"οινοπ", u"ζυθοπ", u"κάβα"}, Icons::wine},
    {{u"ξενοδοχ", u"ενοικιαζ", u"κάμπινγκ"}, Icons::hotel},
    {{u"σούπερ", u"μάρκετ"}, Icons::cart},
    {{u"κρεοπ", u"ιχθυοπ", u"οπωροπ", u"delicatessen", u"τρόφιμ"}, Icons::storefront},
    {{u"καπνοπ", u"περίπτερ"}, Icons::smoking},
    {{u"ρούχα", u"υποδήμ"}, Icons::hanger},
    {{u"κοσμηματ"}, Icons::diamond},
    {{u"οπτικ", u"οφθαλμ"}, Icons::eye},
    {{u"ηλεκτρον", u"κινητ"}, Icons::devices},
    {{u"έπιπλα"}, Icons::armchair},
    {{u"σιδηρ", u"οικοδομ", u"κατασκευ"}, Icons::handyman},
    {{u"ανθοπ", u"φυτώρ"}, Icons::flower},
    {{u"δώρα", u"σουβενίρ", u"παιχνίδ"}, Icons::gift},
    {{u"βιβλιο", u"χαρτικ"}, Icons::book},
    {{u"αθλητ", u"γυμναστ", u"pilates", u"χορού", u"πολεμικ"}, Icons::dumbbell},
    {{u"pet", u"κτηνίατ"}, Icons::paw},
    {{u"κομμωτ", u"κουρεί", u"αισθητικ", u"νύχια", u"καλλυντ", u"tattoo", u"spa"}, Icons::scissors},
    {{u"φαρμακ"}, Icons::pharmacy},
    {{u"οδοντ", u"ιατρ", u"κλινικ", u"φυσικοθ", u"ψυχολ", u"λογοθ", u"διαγνωστ", u"γηροκ", u"εναλλακτ"}, Icons::medical},
    {{u"συνεργ", u"ελαστικ", u"ανταλλακτ", u"αντιπροσ", u"μοτοσ"}, Icons::carRepair},
    {{u"πλυντήρ"}, Icons::carWash},
    {{u"καυσίμ"}, Icons::fuel},
    {{u"σκάφη"}, Icons::sailing},
    {{u"ενοικιάσεις οχημ", u"μεταφορ", u"ταξί", u"courier"}, Icons::truck},
    {{u"ταξιδ"}, Icons::flight},
    {{u"λογιστ", u"ασφαλιστ", u"χρηματοοικ"}, Icons::calculator},
    {{u"δικηγ"}, Icons::gavel},
    {{u"μεσιτ"}, Icons::homeWork},
    {{u"μηχανικ", u"αρχιτέκ", u"τεχνικ", u"εσωτερικ"}, Icons::compass},
    {{u"καθαρ"}, Icons::cleaning},
    {{u"διαφήμ", u"marketing", u"εκτυπ"}, Icons::megaphone},
    {{u"ιστοσελ", u" it"}, Icons::computer},
    {{u"φωτογρ", u"εκδηλ"}, Icons::camera},
    {{u"φροντιστ", u"ξένων γλωσσ", u"σχολ", u"ωδεί", u"παιδικός"}, Icons::school},
    {{u"σινεμά", u"θέατρ", u"γκαλερί", u"escape"}, Icons::theaters},
    {{u"σύλλογος", u"μκο"}, Icons::groups},
    {{u"αγροτ"}, Icons::tractor},
    {{u"βιομηχ", u"χονδρ"}, Icons::factory},
};

} // namespace

AppIcon categoryIcon(const QString &categoryName, const QString &sectionName)
{
    const QString name = categoryName.toLower();
    for (const Rule &rule : kRules) {
        for (const char16_t *pattern : rule.patterns) {
            if (name.contains(QStringView(pattern)))
                return rule.icon;
        }
    }
    if (sectionName == u"Εστίαση")
        return Icons::restaurant;
    if (sectionName == u"Λιανική")
        return Icons::storefront;
    if (sectionName == u"Υγεία")
        return Icons::medical;
    return Icons::office;
}
