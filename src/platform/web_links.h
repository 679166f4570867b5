#pragma once
// Every web address and mail address the program hands to the desktop, kept
// in one constant table, and the two ways of opening them: from the about
// window's links and from the quiz window's File menu.
//
// Opening a link passes the address to the shell's "open" verb through
// openWithShell (platform/shell.h) with no parameters, no working directory
// and kShowNormal, and ignores the result: a link that no program on the
// machine accepts fails silently, and nothing waits for the page.

#include <QString>
#include <array>
#include <string_view>

class QWidget;

namespace parlova::links {

enum class Link {
    ZentraHome, // the maker's home page (about window: its home-page link and badge)
    ZentraSearch, // the maker's search page for question collections (File, "Zentra BrainDumps Search")
    ZentraBook, // the maker's page on a book for the exam (File, "Zentra Book")
    AuthorMail, // the author's mail address, opened as "mailto:" (about window: the feedback link)
    MicrosoftAgent, // Microsoft's page on Microsoft Agent (about window)
    CharacterSiteOne, // the first community site for Agent characters (about window)
    CharacterSiteTwo, // the second community site for Agent characters (about window)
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

// What the about window's link to the second character site shows: the character pages of the second
// community site. A click on it opens that site's home page
// (CharacterSiteTwo), not the address the caption shows.
inline constexpr std::string_view kCharacterSiteTwoCaption = "https://tmafe.com/msagent";

// The address of a link from the table.
QString address(Link link);

// Hands the link's address to the shell on behalf of `window` (the window
// whose control was clicked). The shell's result is ignored.
void openLink(QWidget *window, Link link);

// The quiz window's File menu entries. QuizWindow calls these from its menu
// handlers, passing itself as `quizWindow`:
//   ZentraBrainDumps ("Zentra BrainDumps Search") -> openBrainDumpsSearch(this)
//   ZentraBook ("Zentra Book")                    -> openZentraBook(this)
void openBrainDumpsSearch(QWidget *quizWindow);
void openZentraBook(QWidget *quizWindow);

} // namespace parlova::links
