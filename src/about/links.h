#pragma once
// Every web address and mail address the program hands to the desktop, kept
// in one constant table, and the two ways of opening them: from the about
// window's links and from the quiz window's File menu.
//
// Opening a link passes the address to the shell's "open" verb through
// ShellExecuteA (platform/shell.h) with no parameters, no working directory
// and SW_SHOWNORMAL, and ignores the result: a link that no program on the
// machine accepts fails silently, and nothing waits for the page.

#include <QString>
#include <array>
#include <string_view>

class QWidget;

namespace parlova::links {

enum class Link {
    ZentraHome, // the maker's home page (about: Label3, Picture3)
    ZentraSearch, // the maker's search page for question collections (File, "Zentra BrainDumps Search")
    ZentraBook, // the maker's page on a book for the exam (File, "Zentra Book")
    AuthorMail, // the author's mail address, opened as "mailto:" (about: Label4)
    MicrosoftAgent, // Microsoft's page on Microsoft Agent (about: Label8)
    CharacterSiteOne, // the first community site for Agent characters (about: Label6)
    CharacterSiteTwo, // the second community site for Agent characters (about: Label9)
};

struct LinkAddress {
    Link link;
    std::string_view address; // exactly what reaches the shell
};

inline constexpr std::array<LinkAddress, 7> kLinkTable { {
    { Link::ZentraHome, "https://www.zentra.example/" },
    { Link::ZentraSearch, "https://www.zentra.example/braindumps/search" },
    { Link::ZentraBook, "https://www.zentra.example/book" },
    { Link::AuthorMail, "mailto:author@zentra.example" },
    { Link::MicrosoftAgent, "https://learn.microsoft.com/windows/win32/lwef/microsoft-agent" },
    { Link::CharacterSiteOne, "https://ring.tmafe.com/" },
    { Link::CharacterSiteTwo, "https://tmafe.com/" },
} };

// The author's mail address as the about window shows it (no "mailto:").
inline constexpr std::string_view kAuthorEmail = "author@zentra.example";

// What the about window's Label9 shows: the character pages of the second
// community site. A click on it opens that site's home page
// (CharacterSiteTwo), not the address the caption shows.
inline constexpr std::string_view kLabel9Caption = "https://tmafe.com/msagent";

// The address of a link from the table.
QString address(Link link);

// Hands the link's address to the shell on behalf of `window` (the window
// whose control was clicked). The shell's result is ignored.
void openLink(QWidget *window, Link link);

// The quiz window's File menu entries. frmFlash calls these from its menu
// handlers, passing itself as `quizWindow`:
//   ZentraBrainDumps ("Zentra BrainDumps Search") -> ZentraBrainDumps_Click(this)
//   ZentraBook ("Zentra Book")                    -> ZentraBook_Click(this)
void ZentraBrainDumps_Click(QWidget *quizWindow);
void ZentraBook_Click(QWidget *quizWindow);

} // namespace parlova::links
