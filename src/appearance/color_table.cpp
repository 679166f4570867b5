/*
 * Holds the program's colour table: a fixed grid of 455 rows by 5 columns whose cells are each
 * empty, a text or a 32-bit integer. Every read and write goes through indexOf, which maps a row
 * and column to one slot of a flat row-major array and throws on any position outside the grid.
 * fillColorTable copies each colour's name and "#"-prefixed hex code from the constant list into
 * the one shared grid, colorTable, and touches no other column. In the fonts-and-colours load, the
 * fill runs before drawPalette, and ShownColor is read only after that drawing, because an empty
 * cell reads as colour 0. Text and colour reads convert a cell on the fly and never change it.
 */
#include "appearance/color_table.h"

#include "platform/errors.h"

namespace parlova::colors {

// Every cell starts as std::monostate, the variant's first alternative, so before the first fill
// every text reads as "" and every colour as 0.
ColorGrid colorTable;

namespace {

// One line of the constant list: a colour's display name and its hex digits. The array is declared
// with kColorRows entries, and fillColorTable gives one entry to each table row.
struct NamedColor {
    // Points to a string literal of static storage, read as Latin-1 text when it is copied into
    // the table.
    const char *name;
    // fillColorTable puts a "#" in front of these digits, so "FFFAFA" is stored as the
    // seven-character text "#FFFAFA".
    const char *hex; // six upper-case digits, red first
};

// The palette's colours in palette order, nine to a grid row. Names are kept
// exactly as the palette has always shown them, shortened and lower-case
// ones included; 43 colours appear under two names.
constexpr NamedColor kNamedColors[kColorRows] = {
    // grid row 0: 0-8
    { "Snow", "FFFAFA" },
    { "GhostWhite", "F8F8FF" },
    { "WhiteSmoke", "F5F5F5" },
    { "Gainsboro", "DCDCDC" },
    { "FloralWhite", "FFFAF0" },
    { "OldLace", "FDF5E6" },
    { "Linen", "FAF0E6" },
    { "AntiqueWhite", "FAEBD7" },
    { "PapayaWhip", "FFEFD5" },
    // grid row 1: 9-17
    { "BlanchedAlmond", "FFEBCD" },
    { "Bisque", "FFE4C4" },
    { "PeachPuff", "FFDAB9" },
    { "NavajoWhite", "FFDEAD" },
    { "Moccasin", "FFE4B5" },
    { "Cornsilk", "FFF8DC" },
    { "Ivory", "FFFFF0" },
    { "LemonChiffon", "FFFACD" },
    { "Seashell", "FFF5EE" },
    // grid row 2: 18-26
    { "Honeydew", "F0FFF0" },
    { "MintCream", "F5FFFA" },
    { "Azure", "F0FFFF" },
    { "AliceBlue", "F0F8FF" },
    { "lavender", "E6E6FA" },
    { "LavenderBlush", "FFF0F5" },
    { "MistyRose", "FFE4E1" },
    { "White", "FFFFFF" },
    { "Black", "000000" },
    // grid row 3: 27-35
    { "DarkSlateGray", "2F4F4F" },
    { "DimGrey", "696969" },
    { "SlateGrey", "708090" },
    { "LightSlateGray", "778899" },
    { "Grey", "BEBEBE" },
    { "LightGray", "D3D3D3" },
    { "MidnightBlue", "191970" },
    { "NavyBlue", "000080" },
    { "CornflowerBlue", "6495ED" },
    // grid row 4: 36-44
    { "DarkSlateBlue", "483D8B" },
    { "SlateBlue", "6A5ACD" },
    { "MediumSlateBlue", "7B68EE" },
    { "LightSlateBlue", "8470FF" },
    { "MediumBlue", "0000CD" },
    { "RoyalBlue", "4169E1" },
    { "Blue", "0000FF" },
    { "DodgerBlue", "1E90FF" },
    { "DeepSkyBlue", "00BFFF" },
    // grid row 5: 45-53
    { "SkyBlue", "87CEEB" },
    { "LightSkyBlue", "87CEFA" },
    { "SteelBlue", "4682B4" },
    { "LightSteelBlue", "B0C4DE" },
    { "LightBlue", "ADD8E6" },
    { "PowderBlue", "B0E0E6" },
    { "PaleTurquoise", "AFEEEE" },
    { "DarkTurquoise", "00CED1" },
    { "MediumTurquoise", "48D1CC" },
    // grid row 6: 54-62
    { "Turquoise", "40E0D0" },
    { "Cyan", "00FFFF" },
    { "LightCyan", "E0FFFF" },
    { "CadetBlue", "5F9EA0" },
    { "MediumAquamarine", "66CDAA" },
    { "Aquamarine", "7FFFD4" },
    { "DarkGreen", "006400" },
    { "DarkOliveGreen", "556B2F" },
    { "DarkSeaGreen", "8FBC8F" },
    // grid row 7: 63-71
    { "SeaGreen", "2E8B57" },
    { "MediumSeaGreen", "3CB371" },
    { "LightSeaGreen", "20B2AA" },
    { "PaleGreen", "98FB98" },
    { "SpringGreen", "00FF7F" },
    { "LawnGreen", "7CFC00" },
    { "Green", "00FF00" },
    { "Chartreuse", "7FFF00" },
    { "MedSpringGreen", "00FA9A" },
    // grid row 8: 72-80
    { "GreenYellow", "ADFF2F" },
    { "LimeGreen", "32CD32" },
    { "YellowGreen", "9ACD32" },
    { "ForestGreen", "228B22" },
    { "OliveDrab", "6B8E23" },
    { "DarkKhaki", "BDB76B" },
    { "PaleGoldenrod", "EEE8AA" },
    { "LtGoldenrodYello", "FAFAD2" },
    { "LightYellow", "FFFFE0" },
    // grid row 9: 81-89
    { "Yellow", "FFFF00" },
    { "Gold", "FFD700" },
    { "LightGoldenrod", "EEDD82" },
    { "goldenrod", "DAA520" },
    { "DarkGoldenrod", "B8860B" },
    { "RosyBrown", "BC8F8F" },
    { "IndianRed", "CD5C5C" },
    { "SaddleBrown", "8B4513" },
    { "Sienna", "A0522D" },
    // grid row 10: 90-98
    { "Peru", "CD853F" },
    { "Burlywood", "DEB887" },
    { "Beige", "F5F5DC" },
    { "Wheat", "F5DEB3" },
    { "SandyBrown", "F4A460" },
    { "Tan", "D2B48C" },
    { "Chocolate", "D2691E" },
    { "Firebrick", "B22222" },
    { "Brown", "A52A2A" },
    // grid row 11: 99-107
    { "DarkSalmon", "E9967A" },
    { "Salmon", "FA8072" },
    { "LightSalmon", "FFA07A" },
    { "Orange", "FFA500" },
    { "DarkOrange", "FF8C00" },
    { "Coral", "FF7F50" },
    { "LightCoral", "F08080" },
    { "Tomato", "FF6347" },
    { "OrangeRed", "FF4500" },
    // grid row 12: 108-116
    { "Red", "FF0000" },
    { "HotPink", "FF69B4" },
    { "DeepPink", "FF1493" },
    { "Pink", "FFC0CB" },
    { "LightPink", "FFB6C1" },
    { "PaleVioletRed", "DB7093" },
    { "Maroon", "B03060" },
    { "MediumVioletRed", "C71585" },
    { "VioletRed", "D02090" },
    // grid row 13: 117-125
    { "Magenta", "FF00FF" },
    { "Violet", "EE82EE" },
    { "Plum", "DDA0DD" },
    { "Orchid", "DA70D6" },
    { "MediumOrchid", "BA55D3" },
    { "DarkOrchid", "9932CC" },
    { "DarkViolet", "9400D3" },
    { "BlueViolet", "8A2BE2" },
    { "Purple", "A020F0" },
    // grid row 14: 126-134
    { "MediumPurple", "9370DB" },
    { "Thistle", "D8BFD8" },
    { "Snow1", "FFFAFA" },
    { "Snow2", "EEE9E9" },
    { "Snow3", "CDC9C9" },
    { "Snow4", "8B8989" },
    { "Seashell1", "FFF5EE" },
    { "Seashell2", "EEE5DE" },
    { "Seashell3", "CDC5BF" },
    // grid row 15: 135-143
    { "Seashell4", "8B8682" },
    { "AntiqueWhite1", "FFEFDB" },
    { "AntiqueWhite2", "EEDFCC" },
    { "AntiqueWhite3", "CDC0B0" },
    { "AntiqueWhite4", "8B8378" },
    { "Bisque1", "FFE4C4" },
    { "Bisque2", "EED5B7" },
    { "Bisque3", "CDB79E" },
    { "Bisque4", "8B7D6B" },
    // grid row 16: 144-152
    { "PeachPuff1", "FFDAB9" },
    { "PeachPuff2", "EECBAD" },
    { "PeachPuff3", "CDAF95" },
    { "PeachPuff4", "8B7765" },
    { "NavajoWhite1", "FFDEAD" },
    { "NavajoWhite2", "EECFA1" },
    { "NavajoWhite3", "CDB38B" },
    { "NavajoWhite4", "8B795E" },
    { "LemonChiffon1", "FFFACD" },
    // grid row 17: 153-161
    { "LemonChiffon2", "EEE9BF" },
    { "LemonChiffon3", "CDC9A5" },
    { "LemonChiffon4", "8B8970" },
    { "Cornsilk1", "FFF8DC" },
    { "Cornsilk2", "EEE8CD" },
    { "Cornsilk3", "CDC8B1" },
    { "Cornsilk4", "8B8878" },
    { "Ivory1", "FFFFF0" },
    { "Ivory2", "EEEEE0" },
    // grid row 18: 162-170
    { "Ivory3", "CDCDC1" },
    { "Ivory4", "8B8B83" },
    { "Honeydew1", "F0FFF0" },
    { "Honeydew2", "E0EEE0" },
    { "Honeydew3", "C1CDC1" },
    { "Honeydew4", "838B83" },
    { "LavenderBlush1", "FFF0F5" },
    { "LavenderBlush2", "EEE0E5" },
    { "LavenderBlush3", "CDC1C5" },
    // grid row 19: 171-179
    { "LavenderBlush4", "8B8386" },
    { "MistyRose1", "FFE4E1" },
    { "MistyRose2", "EED5D2" },
    { "MistyRose3", "CDB7B5" },
    { "MistyRose4", "8B7D7B" },
    { "Azure1", "F0FFFF" },
    { "Azure2", "E0EEEE" },
    { "Azure3", "C1CDCD" },
    { "Azure4", "838B8B" },
    // grid row 20: 180-188
    { "SlateBlue1", "836FFF" },
    { "SlateBlue2", "7A67EE" },
    { "SlateBlue3", "6959CD" },
    { "SlateBlue4", "473C8B" },
    { "RoyalBlue1", "4876FF" },
    { "RoyalBlue2", "436EEE" },
    { "RoyalBlue3", "3A5FCD" },
    { "RoyalBlue4", "27408B" },
    { "Blue1", "0000FF" },
    // grid row 21: 189-197
    { "Blue2", "0000EE" },
    { "Blue3", "0000CD" },
    { "Blue4", "00008B" },
    { "DodgerBlue1", "1E90FF" },
    { "DodgerBlue2", "1C86EE" },
    { "DodgerBlue3", "1874CD" },
    { "DodgerBlue4", "104E8B" },
    { "SteelBlue1", "63B8FF" },
    { "SteelBlue2", "5CACEE" },
    // grid row 22: 198-206
    { "SteelBlue3", "4F94CD" },
    { "SteelBlue4", "36648B" },
    { "DeepSkyBlue1", "00BFFF" },
    { "DeepSkyBlue2", "00B2EE" },
    { "DeepSkyBlue3", "009ACD" },
    { "DeepSkyBlue4", "00688B" },
    { "SkyBlue1", "87CEFF" },
    { "SkyBlue2", "7EC0EE" },
    { "SkyBlue3", "6CA6CD" },
    // grid row 23: 207-215
    { "SkyBlue4", "4A708B" },
    { "LightSkyBlue1", "B0E2FF" },
    { "LightSkyBlue2", "A4D3EE" },
    { "LightSkyBlue3", "8DB6CD" },
    { "LightSkyBlue4", "607B8B" },
    { "SlateGray1", "C6E2FF" },
    { "SlateGray2", "B9D3EE" },
    { "SlateGray3", "9FB6CD" },
    { "SlateGray4", "6C7B8B" },
    // grid row 24: 216-224
    { "LightSteelBlue1", "CAE1FF" },
    { "LightSteelBlue2", "BCD2EE" },
    { "LightSteelBlue3", "A2B5CD" },
    { "LightSteelBlue4", "6E7B8B" },
    { "LightBlue1", "BFEFFF" },
    { "LightBlue2", "B2DFEE" },
    { "LightBlue3", "9AC0CD" },
    { "LightBlue4", "68838B" },
    { "LightCyan1", "E0FFFF" },
    // grid row 25: 225-233
    { "LightCyan2", "D1EEEE" },
    { "LightCyan3", "B4CDCD" },
    { "LightCyan4", "7A8B8B" },
    { "PaleTurquoise1", "BBFFFF" },
    { "PaleTurquoise2", "AEEEEE" },
    { "PaleTurquoise3", "96CDCD" },
    { "PaleTurquoise4", "668B8B" },
    { "CadetBlue1", "98F5FF" },
    { "CadetBlue2", "8EE5EE" },
    // grid row 26: 234-242
    { "CadetBlue3", "7AC5CD" },
    { "CadetBlue4", "53868B" },
    { "Turquoise1", "00F5FF" },
    { "Turquoise2", "00E5EE" },
    { "Turquoise3", "00C5CD" },
    { "Turquoise4", "00868B" },
    { "Cyan1", "00FFFF" },
    { "Cyan2", "00EEEE" },
    { "Cyan3", "00CDCD" },
    // grid row 27: 243-251
    { "Cyan4", "008B8B" },
    { "DarkSlateGray1", "97FFFF" },
    { "DarkSlateGray2", "8DEEEE" },
    { "DarkSlateGray3", "79CDCD" },
    { "DarkSlateGray4", "528B8B" },
    { "Aquamarine1", "7FFFD4" },
    { "Aquamarine2", "76EEC6" },
    { "Aquamarine3", "66CDAA" },
    { "Aquamarine4", "458B74" },
    // grid row 28: 252-260
    { "DarkSeaGreen1", "C1FFC1" },
    { "DarkSeaGreen2", "B4EEB4" },
    { "DarkSeaGreen3", "9BCD9B" },
    { "DarkSeaGreen4", "698B69" },
    { "SeaGreen1", "54FF9F" },
    { "SeaGreen2", "4EEE94" },
    { "SeaGreen3", "43CD80" },
    { "SeaGreen4", "2E8B57" },
    { "PaleGreen1", "9AFF9A" },
    // grid row 29: 261-269
    { "PaleGreen2", "90EE90" },
    { "PaleGreen3", "7CCD7C" },
    { "PaleGreen4", "548B54" },
    { "SpringGreen1", "00FF7F" },
    { "SpringGreen2", "00EE76" },
    { "SpringGreen3", "00CD66" },
    { "SpringGreen4", "008B45" },
    { "Green1", "00FF00" },
    { "Green2", "00EE00" },
    // grid row 30: 270-278
    { "Green3", "00CD00" },
    { "Green4", "008B00" },
    { "Chartreuse1", "7FFF00" },
    { "Chartreuse2", "76EE00" },
    { "Chartreuse3", "66CD00" },
    { "Chartreuse4", "458B00" },
    { "OliveDrab1", "C0FF3E" },
    { "OliveDrab2", "B3EE3A" },
    { "OliveDrab3", "9ACD32" },
    // grid row 31: 279-287
    { "OliveDrab4", "698B22" },
    { "DarkOliveGreen1", "CAFF70" },
    { "DarkOliveGreen2", "BCEE68" },
    { "DarkOliveGreen3", "A2CD5A" },
    { "DarkOliveGreen4", "6E8B3D" },
    { "Khaki1", "FFF68F" },
    { "Khaki2", "EEE685" },
    { "Khaki3", "CDC673" },
    { "Khaki4", "8B864E" },
    // grid row 32: 288-296
    { "LightGoldenrod1", "FFEC8B" },
    { "LightGoldenrod2", "EEDC82" },
    { "LightGoldenrod3", "CDBE70" },
    { "LightGoldenrod4", "8B814C" },
    { "LightYellow1", "FFFFE0" },
    { "LightYellow2", "EEEED1" },
    { "LightYellow3", "CDCDB4" },
    { "LightYellow4", "8B8B7A" },
    { "Yellow1", "FFFF00" },
    // grid row 33: 297-305
    { "Yellow2", "EEEE00" },
    { "Yellow3", "CDCD00" },
    { "Yellow4", "8B8B00" },
    { "Gold1", "FFD700" },
    { "Gold2", "EEC900" },
    { "Gold3", "CDAD00" },
    { "Gold4", "8B7500" },
    { "Goldenrod1", "FFC125" },
    { "Goldenrod2", "EEB422" },
    // grid row 34: 306-314
    { "Goldenrod3", "CD9B1D" },
    { "Goldenrod4", "8B6914" },
    { "DarkGoldenrod1", "FFB90F" },
    { "DarkGoldenrod2", "EEAD0E" },
    { "DarkGoldenrod3", "CD950C" },
    { "DarkGoldenrod4", "8B6508" },
    { "RosyBrown1", "FFC1C1" },
    { "RosyBrown2", "EEB4B4" },
    { "RosyBrown3", "CD9B9B" },
    // grid row 35: 315-323
    { "RosyBrown4", "8B6969" },
    { "IndianRed1", "FF6A6A" },
    { "IndianRed2", "EE6363" },
    { "IndianRed3", "CD5555" },
    { "IndianRed4", "8B3A3A" },
    { "Sienna1", "FF8247" },
    { "Sienna2", "EE7942" },
    { "Sienna3", "CD6839" },
    { "Sienna4", "8B4726" },
    // grid row 36: 324-332
    { "Burlywood1", "FFD39B" },
    { "Burlywood2", "EEC591" },
    { "Burlywood3", "CDAA7D" },
    { "Burlywood4", "8B7355" },
    { "Wheat1", "FFE7BA" },
    { "Wheat2", "EED8AE" },
    { "Wheat3", "CDBA96" },
    { "Wheat4", "8B7E66" },
    { "Tan1", "FFA54F" },
    // grid row 37: 333-341
    { "Tan2", "EE9A49" },
    { "Tan3", "CD853F" },
    { "Tan4", "8B5A2B" },
    { "Chocolate1", "FF7F24" },
    { "Chocolate2", "EE7621" },
    { "Chocolate3", "CD661D" },
    { "Chocolate4", "8B4513" },
    { "Firebrick1", "FF3030" },
    { "Firebrick2", "EE2C2C" },
    // grid row 38: 342-350
    { "Firebrick3", "CD2626" },
    { "Firebrick4", "8B1A1A" },
    { "Brown1", "FF4040" },
    { "Brown2", "EE3B3B" },
    { "Brown3", "CD3333" },
    { "Brown4", "8B2323" },
    { "Salmon1", "FF8C69" },
    { "Salmon2", "EE8262" },
    { "Salmon3", "CD7054" },
    // grid row 39: 351-359
    { "Salmon4", "8B4C39" },
    { "LightSalmon1", "FFA07A" },
    { "LightSalmon2", "EE9572" },
    { "LightSalmon3", "CD8162" },
    { "LightSalmon4", "8B5742" },
    { "Orange1", "FFA500" },
    { "Orange2", "EE9A00" },
    { "Orange3", "CD8500" },
    { "Orange4", "8B5A00" },
    // grid row 40: 360-368
    { "DarkOrange1", "FF7F00" },
    { "DarkOrange2", "EE7600" },
    { "DarkOrange3", "CD6600" },
    { "DarkOrange4", "8B4500" },
    { "Coral1", "FF7256" },
    { "Coral2", "EE6A50" },
    { "Coral3", "CD5B45" },
    { "Coral4", "8B3E2F" },
    { "Tomato1", "FF6347" },
    // grid row 41: 369-377
    { "Tomato2", "EE5C42" },
    { "Tomato3", "CD4F39" },
    { "Tomato4", "8B3626" },
    { "OrangeRed1", "FF4500" },
    { "OrangeRed2", "EE4000" },
    { "OrangeRed3", "CD3700" },
    { "OrangeRed4", "8B2500" },
    { "Red1", "FF0000" },
    { "Red2", "EE0000" },
    // grid row 42: 378-386
    { "Red3", "CD0000" },
    { "Red4", "8B0000" },
    { "DeepPink1", "FF1493" },
    { "DeepPink2", "EE1289" },
    { "DeepPink3", "CD1076" },
    { "DeepPink4", "8B0A50" },
    { "HotPink1", "FF6EB4" },
    { "HotPink2", "EE6AA7" },
    { "HotPink3", "CD6090" },
    // grid row 43: 387-395
    { "HotPink4", "8B3A62" },
    { "Pink1", "FFB5C5" },
    { "Pink2", "EEA9B8" },
    { "Pink3", "CD919E" },
    { "Pink4", "8B636C" },
    { "LightPink1", "FFAEB9" },
    { "LightPink2", "EEA2AD" },
    { "LightPink3", "CD8C95" },
    { "LightPink4", "8B5F65" },
    // grid row 44: 396-404
    { "PaleVioletRed1", "FF82AB" },
    { "PaleVioletRed2", "EE799F" },
    { "PaleVioletRed3", "CD6889" },
    { "PaleVioletRed4", "8B475D" },
    { "Maroon1", "FF34B3" },
    { "Maroon2", "EE30A7" },
    { "Maroon3", "CD2990" },
    { "Maroon4", "8B1C62" },
    { "VioletRed1", "FF3E96" },
    // grid row 45: 405-413
    { "VioletRed2", "EE3A8C" },
    { "VioletRed3", "CD3278" },
    { "VioletRed4", "8B2252" },
    { "Magenta1", "FF00FF" },
    { "Magenta2", "EE00EE" },
    { "Magenta3", "CD00CD" },
    { "Magenta4", "8B008B" },
    { "Orchid1", "FF83FA" },
    { "Orchid2", "EE7AE9" },
    // grid row 46: 414-422
    { "Orchid3", "CD69C9" },
    { "Orchid4", "8B4789" },
    { "Plum1", "FFBBFF" },
    { "Plum2", "EEAEEE" },
    { "Plum3", "CD96CD" },
    { "Plum4", "8B668B" },
    { "MediumOrchid1", "E066FF" },
    { "MediumOrchid2", "D15FEE" },
    { "MediumOrchid3", "B452CD" },
    // grid row 47: 423-431
    { "MediumOrchid4", "7A378B" },
    { "DarkOrchid1", "BF3EFF" },
    { "DarkOrchid2", "B23AEE" },
    { "DarkOrchid3", "9A32CD" },
    { "DarkOrchid4", "68228B" },
    { "Purple1", "9B30FF" },
    { "Purple2", "912CEE" },
    { "Purple3", "7D26CD" },
    { "Purple4", "551A8B" },
    // grid row 48: 432-440
    { "MediumPurple1", "AB82FF" },
    { "MediumPurple2", "9F79EE" },
    { "MediumPurple3", "8968CD" },
    { "MediumPurple4", "5D478B" },
    { "Thistle1", "FFE1FF" },
    { "Thistle2", "EED2EE" },
    { "Thistle3", "CDB5CD" },
    { "Thistle4", "8B7B8B" },
    { "grey11", "1C1C1C" },
    // grid row 49: 441-449
    { "grey21", "363636" },
    { "grey31", "4F4F4F" },
    { "grey41", "696969" },
    { "grey51", "828282" },
    { "grey61", "9C9C9C" },
    { "grey71", "B5B5B5" },
    { "gray81", "CFCFCF" },
    { "gray91", "E8E8E8" },
    { "DarkGrey", "A9A9A9" },
    // grid row 50: 450-454
    { "DarkBlue", "00008B" },
    { "DarkCyan", "008B8B" },
    { "DarkMagenta", "8B008B" },
    { "DarkRed", "8B0000" },
    { "LightGreen", "90EE90" },
};

// Marked noreturn, so indexOf can call it in its bounds check with no return value on that branch.
// Every out-of-range access in this file ends here.
[[noreturn]] void subscriptOutOfRange()
{
    // The error carries the code err::SubscriptOutOfRange. Nothing is clamped, so a caller that
    // can pass a bad index must catch it, as PaletteBox::cellName does.
    throw AppError(err::SubscriptOutOfRange, QStringLiteral("Subscript out of range"));
}

} // namespace

// Row-major layout: the slot is row times 5 plus column. For example, row 12, column 4 gives 12 *
// 5 + 4 = 64, and the last cell, row 454 column 4, gives 2274, the final slot of the 2275-cell
// array. The function is static and reads no object state.
std::size_t ColorGrid::indexOf(int row, int column)
{
    // Both ends are checked while the values are still signed ints. A negative row or column would
    // otherwise become a huge value in the size_t casts below.
    if (row < 0 || row >= kColorRows || column < 0 || column >= kColorColumns)
        subscriptOutOfRange();
    // Each operand is converted before the multiplication, so the product is computed in size_t.
    return static_cast<std::size_t>(row) * kColorColumns + static_cast<std::size_t>(column);
}

// Returns a reference into cells_, not a copy. It stays valid as long as the grid, but what it
// refers to changes if setCell later overwrites the same position.
const Cell &ColorGrid::cell(int row, int column) const
{
    return cells_[indexOf(row, column)];
}

// Replaces the cell whatever alternative it held before; the value is taken by value and moved
// into place.
void ColorGrid::setCell(int row, int column, Cell value)
{
    cells_[indexOf(row, column)] = std::move(value);
}

// Never throws for a valid position. A text comes back as stored, and an integer comes back as its
// decimal digits, so -1 reads as "-1".
QString ColorGrid::text(int row, int column) const
{
    const Cell &c = cell(row, column);
    if (const auto *s = std::get_if<QString>(&c))
        return *s;
    if (const auto *n = std::get_if<std::int32_t>(&c))
        return QString::number(*n);
    // Only the empty alternative reaches this line, and it reads as an empty string.
    return {};
}

// Shares cellAsColor with the palette's own colour field, so both read a cell the same way. It
// throws err::TypeMismatch for a text that is not a whole decimal number; for example, a HexCode
// cell such as "#FFFAFA" throws.
std::int32_t ColorGrid::color(int row, int column) const
{
    return cellAsColor(cell(row, column));
}

// Afterwards every position reads as "" through text and as 0 through color, the same as a grid
// that was never filled.
void ColorGrid::clear()
{
    cells_.fill(Cell {});
}

// Chooses by the alternative the cell holds: an integer comes back unchanged, a text is parsed,
// and an empty cell gives 0.
std::int32_t cellAsColor(const Cell &cell)
{
    if (const auto *n = std::get_if<std::int32_t>(&cell))
        return *n;
    if (const auto *s = std::get_if<QString>(&cell)) {
        bool ok = false;
        // Surrounding spaces are removed first, so " 42 " reads as 42. QString::toInt parses base
        // 10 and reports failure through ok for non-digits and for numbers out of range.
        const int value = s->trimmed().toInt(&ok);
        // A text that does not parse is an error, never a silent 0. Only an empty cell gives 0.
        if (!ok)
            throw AppError(err::TypeMismatch, QStringLiteral("Type mismatch"));
        return value;
    }
    // Only std::monostate reaches this line. Giving 0 here matches text, which reads the same cell
    // as "".
    return 0;
}

// Overwrites ColorName and HexCode for every row, so a second call leaves the same content.
// RgbText, LiteralText and ShownColor keep whatever was last written to them, so values drawn from
// an earlier fill stay until they are redrawn.
void fillColorTable()
{
    // The loop covers rows 0 to 454, one table row per list entry.
    for (int row = 0; row < kColorRows; ++row) {
        // The table row equals the entry's position in the list, so row 12 holds the thirteenth
        // colour of kNamedColors.
        const NamedColor &entry = kNamedColors[row];
        // Stored as text, so reading this column through color throws.
        colorTable.setCell(row, ColorName, QString::fromLatin1(entry.name));
        // Stored as a text such as "#FFFAFA" for row 0, not as a number.
        colorTable.setCell(row, HexCode, QLatin1Char('#') + QLatin1String(entry.hex));
    }
}

} // namespace parlova::colors
