#pragma once

#include <QString>

/**
 * One pictogram of the bundled icon font (the Material Icons set). Views draw glyph() in the
 * family kIconFontFamily.
 */
struct AppIcon
{
    const char *name = "";
    char32_t codepoint = 0;

    [[nodiscard]] QString glyph() const { return QString::fromUcs4(&codepoint, 1); }
    [[nodiscard]] QString iconName() const { return QString::fromLatin1(name); }
    friend bool operator==(const AppIcon &a, const AppIcon &b) { return a.codepoint == b.codepoint; }
};

inline constexpr const char *kIconFontFamily = "Material Icons";

namespace Icons {
inline constexpr AppIcon bakery{"bakery_dining", 0xea53};
inline constexpr AppIcon iceCream{"icecream", 0xea69};
inline constexpr AppIcon coffee{"local_cafe", 0xe541};
inline constexpr AppIcon cocktail{"local_bar", 0xe540};
inline constexpr AppIcon pizza{"local_pizza", 0xe552};
inline constexpr AppIcon hamburger{"lunch_dining", 0xea61};
inline constexpr AppIcon restaurant{"restaurant", 0xe56c};
inline constexpr AppIcon wine{"wine_bar", 0xf1e8};
inline constexpr AppIcon hotel{"hotel", 0xe53a};
inline constexpr AppIcon cart{"shopping_cart", 0xe8cc};
inline constexpr AppIcon storefront{"storefront", 0xea12};
inline constexpr AppIcon smoking{"smoking_rooms", 0xeb4b};
inline constexpr AppIcon hanger{"checkroom", 0xf19e};
inline constexpr AppIcon diamond{"diamond", 0xead5};
inline constexpr AppIcon eye{"visibility", 0xe8f4};
inline constexpr AppIcon devices{"devices", 0xe1b1};
inline constexpr AppIcon armchair{"chair", 0xefed};
inline constexpr AppIcon handyman{"handyman", 0xf10b};
inline constexpr AppIcon flower{"local_florist", 0xe545};
inline constexpr AppIcon gift{"card_giftcard", 0xe8f6};
inline constexpr AppIcon book{"menu_book", 0xea19};
inline constexpr AppIcon dumbbell{"fitness_center", 0xeb43};
inline constexpr AppIcon paw{"pets", 0xe91d};
inline constexpr AppIcon scissors{"content_cut", 0xe14e};
inline constexpr AppIcon pharmacy{"local_pharmacy", 0xe550};
inline constexpr AppIcon medical{"medical_services", 0xf109};
inline constexpr AppIcon carRepair{"car_repair", 0xea56};
inline constexpr AppIcon carWash{"local_car_wash", 0xe542};
inline constexpr AppIcon fuel{"local_gas_station", 0xe546};
inline constexpr AppIcon sailing{"sailing", 0xe502};
inline constexpr AppIcon truck{"local_shipping", 0xe558};
inline constexpr AppIcon flight{"flight", 0xe539};
inline constexpr AppIcon calculator{"calculate", 0xea5f};
inline constexpr AppIcon gavel{"gavel", 0xe90e};
inline constexpr AppIcon homeWork{"maps_home_work", 0xf030};
inline constexpr AppIcon compass{"architecture", 0xea3b};
inline constexpr AppIcon cleaning{"cleaning_services", 0xf0ff};
inline constexpr AppIcon megaphone{"campaign", 0xef49};
inline constexpr AppIcon computer{"computer", 0xe30a};
inline constexpr AppIcon camera{"photo_camera", 0xe412};
inline constexpr AppIcon school{"school", 0xe80c};
inline constexpr AppIcon theaters{"theaters", 0xe8da};
inline constexpr AppIcon groups{"groups", 0xf233};
inline constexpr AppIcon tractor{"agriculture", 0xea79};
inline constexpr AppIcon factory{"factory", 0xebbc};
inline constexpr AppIcon office{"business", 0xe0af};
inline constexpr AppIcon circleOutline{"radio_button_unchecked", 0xe836};
inline constexpr AppIcon checkCircle{"check_circle", 0xe86c};
inline constexpr AppIcon cancelCircle{"cancel", 0xe5c9};

// The shell's destinations and actions: outlined while not selected, filled when selected.
inline constexpr AppIcon map{"map", 0xe55b};
inline constexpr AppIcon calendarDayOutlined{"calendar_today", 0xe935};
inline constexpr AppIcon calendarDay{"today", 0xe8df};
inline constexpr AppIcon bellOutlined{"notifications_none", 0xe7f5};
inline constexpr AppIcon bell{"notifications", 0xe7f4};
inline constexpr AppIcon radarOutlined{"track_changes", 0xe8e1};
inline constexpr AppIcon radar{"radar", 0xf04e};
inline constexpr AppIcon barChartOutlined{"insert_chart_outlined", 0xe26a};
inline constexpr AppIcon barChart{"insert_chart", 0xe24b};
inline constexpr AppIcon peopleOutlined{"people_outline", 0xe7fc};
inline constexpr AppIcon people{"people", 0xe7fb};
inline constexpr AppIcon tune{"tune", 0xe429};
inline constexpr AppIcon menu{"menu", 0xe5d2};
inline constexpr AppIcon addBusiness{"add_business", 0xe729};
inline constexpr AppIcon help{"help_outline", 0xe8fd};
inline constexpr AppIcon logout{"logout", 0xe9ba};
} // namespace Icons
