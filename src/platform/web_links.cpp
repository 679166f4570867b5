#include "platform/web_links.h"

#include "platform/shell.h"

namespace parlova::links {

QString address(Link link)
{
    for (const LinkAddress &entry : kLinkTable) {
        if (entry.link == link)
            return QString::fromUtf8(entry.address.data(), static_cast<qsizetype>(entry.address.size()));
    }
    return {};
}

void openLink(QWidget *window, Link link)
{
    // The shell's answer is of no use here: a link that nothing accepts
    // simply does nothing, and the window stays as it was.
    static_cast<void>(
        openWithShell(window, QStringLiteral("open"), address(link), QString(), QString(), kShowNormal));
}

void openBrainDumpsSearch(QWidget *quizWindow)
{
    openLink(quizWindow, Link::ZentraSearch);
}

void openZentraBook(QWidget *quizWindow)
{
    openLink(quizWindow, Link::ZentraBook);
}

} // namespace parlova::links
