/*
 * Runs the optional folder sync of progress. The menu entry or the saved setting picks a folder,
 * and useFolder arms a file watcher and asks for a merge. Each request restarts a short
 * single-shot timer, so many requests end in one merge. The merge runs on a worker thread with its
 * own ProgressStore and JournalSync, and its result comes back queued to mergeEnded on the GUI
 * thread. Meanwhile the window's store sends its grades through storeSync_. Messages are said once
 * each, and held back while a modal dialog is open.
 */
#include "learning/progress_sync.h"

#include "learning/journal_format.h"
#include "learning/progress_store.h"
#include "learning/study.h"
#include "learning/sync_settings.h"
#include "platform/errors.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QMenu>
#include <QProgressDialog>
#include <QTimer>

namespace parlova::learning {

namespace {

// A burst of changes (an engine writing several files) settles this long
// before one merge reads them all.
constexpr int kSettleMs = 400;
// A file missing for a moment or a line still being written: read again then.
constexpr int kAgainMs = 1500;
// A merge running longer than this shows its progress.
constexpr int kShowProgressMs = 1000;

// Title of both the question boxes and the folder chooser of keepProgressInFolder.
const QString kKeepTitle = QStringLiteral("Keep Progress in a Folder");

} // namespace

ProgressSync::ProgressSync(QMenu *options, QWidget *window, std::function<QString()> progressPath, QObject *parent)
    : QObject(parent)
    , window_(window)
    , progressPath_(std::move(progressPath))
{
    setObjectName(QStringLiteral("ProgressSync"));
    // Registered so that `merged` can carry a MergeReport through queued connections.
    qRegisterMetaType<MergeReport>();
    keepEntry_ = options->addAction(QStringLiteral("Keep Progress in a Folder..."), this,
        &ProgressSync::keepProgressInFolder);
    keepEntry_->setObjectName(QStringLiteral("keepProgressEntry"));

    // Each start() restarts this single-shot timer, so a burst ends in one merge. Requests at 0,
    // 100 and 300 ms give one merge at 700 ms.
    soon_ = new QTimer(this);
    soon_->setSingleShot(true);
    soon_->setInterval(kSettleMs);
    connect(soon_, &QTimer::timeout, this, &ProgressSync::startMerge);
    // Goes through requestMerge rather than startMerge, so a retry also waits to settle and is
    // held back by stopped_.
    again_ = new QTimer(this);
    again_->setSingleShot(true);
    again_->setInterval(kAgainMs);
    connect(again_, &QTimer::timeout, this, &ProgressSync::requestMerge);
    // Tries the held-back messages again every kAgainMs while a modal dialog stays open.
    tellLater_ = new QTimer(this);
    tellLater_->setSingleShot(true);
    tellLater_->setInterval(kAgainMs);
    connect(tellLater_, &QTimer::timeout, this, &ProgressSync::tellWaiting);
    showProgress_ = new QTimer(this);
    showProgress_->setSingleShot(true);
    showProgress_->setInterval(kShowProgressMs);
    connect(showProgress_, &QTimer::timeout, this, [this] {
        // The timer can fire after the merge has already ended, or when the dialog is already up;
        // neither case makes a second dialog.
        if (!merging() || progress_)
            return;
        // Minimum and maximum both 0 give a busy indicator, since a merge reports no fraction
        // done.
        progress_ = new QProgressDialog(
            QStringLiteral("Reading the progress your computers keep in \"%1\"...").arg(QDir::toNativeSeparators(folder_)),
            QStringLiteral("Cancel"), 0, 0, window_);
        progress_->setObjectName(QStringLiteral("progressSyncProgress"));
        progress_->setWindowTitle(kProgramTitle);
        progress_->setWindowModality(Qt::NonModal);
        progress_->setMinimumDuration(0);
        // Closing deletes the dialog and the QPointer turns null, so the next slow merge makes a
        // fresh one.
        progress_->setAttribute(Qt::WA_DeleteOnClose);
        // The worker's JournalSync reads cancel_ through setCancelFlag and stops its merge.
        connect(progress_, &QProgressDialog::canceled, this, [this] { cancel_ = true; });
        progress_->show();
    });

    // Back at the window: what the other computers did meanwhile.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            requestMerge();
    });

    // The folder saved by setProgressFolder; when there is one, useFolder starts the first merge
    // at program start.
    const QString folder = progressFolder();
    if (!folder.isEmpty())
        useFolder(folder);
}

ProgressSync::~ProgressSync()
{
    // Set before joining so a running merge stops early instead of running to its end.
    cancel_ = true;
    if (worker_.joinable())
        worker_.join();
    // storeSync_ is destroyed with this object, and the window's store must not keep pointing at
    // it.
    if (store_)
        store_->setGradeLog(nullptr);
}

fsrs::Scheduler ProgressSync::scheduler() const
{
    return StudySettings::load().scheduler();
}

void ProgressSync::tell(const QString &text)
{
    // told_ is cleared only when a new folder is chosen, so a repeated problem is not shown again
    // until then.
    if (told_.contains(text))
        return;
    told_.insert(text);
    untold_ << text;
    tellWaiting();
}

void ProgressSync::tellWaiting()
{
    // Never over another dialog (at start, the character dialog is up
    // when the first merge ends): the box would take neither the place
    // nor the keyboard. Said once that dialog has closed.
    if (QApplication::activeModalWidget()) {
        // Not restarted while it already runs; waiting messages keep their order in untold_.
        if (!tellLater_->isActive())
            tellLater_->start();
        return;
    }
    while (!untold_.isEmpty())
        showMessage(window_, untold_.takeFirst());
}

void ProgressSync::useFolder(const QString &folder)
{
    folder_ = folder;
    // The device identity is needed only for a journal name, so it is taken only with a folder.
    if (!folder_.isEmpty())
        device_ = deviceIdentity();
    // Rebuilds the grade log for the new folder, or drops it when the folder is empty.
    if (store_)
        attach(*store_);
    armWatcher();
    requestMerge();
}

void ProgressSync::attach(ProgressStore &store)
{
    store_ = &store;
    // Unhooked before reset so the store never holds a destroyed JournalSync, even if making the
    // new one throws.
    store.setGradeLog(nullptr);
    storeSync_.reset();
    if (folder_.isEmpty())
        return;
    try {
        storeSync_ = std::make_unique<JournalSync>(store, folder_, device_, scheduler());
        storeSync_->setWriteFailed([this](const QString &message) {
            tell(message
                + QStringLiteral(" Your grades are kept on this computer and written to the folder once it can be "
                                 "written."));
        });
        store.setGradeLog(storeSync_.get());
    } catch (const AppError &e) {
        tell(e.description());
    }
}

bool ProgressSync::forget(qint64 bank, qint64 nowMs)
{
    // False both with no folder and when attach could not make the JournalSync.
    if (!storeSync_)
        return false;
    storeSync_->forgetBank(bank, nowMs);
    return true;
}

void ProgressSync::requestMerge()
{
    // After a cancelled merge, no merge starts until a folder is chosen again or the program
    // restarts.
    if (!folder_.isEmpty() && !stopped_)
        soon_->start();
}

void ProgressSync::startMerge()
{
    if (folder_.isEmpty())
        return;
    // One worker at a time. A request made during a merge is remembered and run from mergeEnded.
    if (worker_.joinable()) {
        pending_ = true;
        return;
    }
    cancel_ = false;
    // Copied out here so the worker reads no GUI-thread members. The scheduler comes fresh from
    // the settings for each merge.
    const QString path = progressPath_();
    const QString folder = folder_;
    const QString device = device_;
    const fsrs::Scheduler sched = scheduler();
    worker_ = std::thread([this, path, folder, device, sched] {
        MergeReport report;
        QString error;
        try {
            // A connection of the worker's own, separate from the window's store, opened and
            // closed within this merge.
            const std::unique_ptr<ProgressStore> store = ProgressStore::open(path);
            JournalSync sync(*store, folder, device, sched);
            sync.setCancelFlag(&cancel_);
            report = sync.merge();
        } catch (const AppError &e) {
            error = e.description();
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
        // Handed back to the GUI thread. mergeEnded joins the thread there, so merging() stays
        // true until then.
        QMetaObject::invokeMethod(
            this, [this, report, error] { mergeEnded(report, error); }, Qt::QueuedConnection);
    });
    showProgress_->start();
}

void ProgressSync::mergeEnded(const MergeReport &report, const QString &error)
{
    // The worker's last step was posting this call, so the join returns at once.
    if (worker_.joinable())
        worker_.join();
    showProgress_->stop();
    if (progress_)
        progress_->close();
    if (!error.isEmpty())
        tell(error);
    if (report.cancelled) {
        stopped_ = true;
        tell(QStringLiteral("Reading the progress in \"%1\" was stopped. Your grades are still written there; the "
                            "other computers' grades are read the next time Talking Parlova starts.")
                 .arg(QDir::toNativeSeparators(folder_)));
    }
    for (const QString &name : report.newer)
        tell(QStringLiteral("The progress journal \"%1\" in \"%2\" was written by a newer version of Talking Parlova. "
                            "Its grades are left alone until this program is updated.")
                 .arg(name, QDir::toNativeSeparators(folder_)));
    for (const QString &problem : report.problems)
        tell(QStringLiteral("Progress kept in \"%1\" cannot be read or written in full: %2.")
                 .arg(QDir::toNativeSeparators(folder_), problem));
    // A journal missing or half-written: merged again after kAgainMs, plus the settle wait of
    // requestMerge.
    if (report.again)
        again_->start();
    // Replaced journals fall out of the watcher, and new devices add new journals, so the watched
    // paths are rebuilt after every merge.
    armWatcher();
    emit merged(report);
    // One rerun covers any number of requests made while the merge ran.
    if (pending_) {
        pending_ = false;
        requestMerge();
    }
}

void ProgressSync::armWatcher()
{
    if (folder_.isEmpty()) {
        delete watcher_;
        watcher_ = nullptr;
        return;
    }
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &ProgressSync::requestMerge);
        connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString &path) {
            // Our own appends bring nothing new; a replaced file is watched
            // again once the merge has read it.
            if (QFileInfo(path).fileName() != QString::fromStdString(journal::journalName(device_.toStdString())))
                requestMerge();
        });
    }
    // Wanted: the folder itself and every file there with a journal name; the paths watched are
    // then brought to this list.
    QStringList wanted { folder_ };
    const QDir dir(folder_);
    // The name is turned into the file system's bytes before the journal-name check.
    for (const QString &name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot))
        if (journal::isJournalName(QFile::encodeName(name).toStdString()))
            wanted << dir.filePath(name);
    QStringList watched = watcher_->files() + watcher_->directories();
    QStringList gone;
    for (const QString &path : watched)
        if (!wanted.contains(path))
            gone << path;
    if (!gone.isEmpty())
        watcher_->removePaths(gone);
    QStringList added;
    // A path is added only if it exists now, as a journal can vanish between the listing and this
    // step.
    for (const QString &path : wanted)
        if (!watched.contains(path) && QFileInfo::exists(path))
            added << path;
    if (!added.isEmpty())
        watcher_->addPaths(added);
}

bool ProgressSync::confirmFolder(const QString &folder)
{
    const QFileInfo info(folder);
    // Checked before anything is saved, so an unusable folder never becomes the setting.
    if (!info.isDir() || !info.isWritable()) {
        showMessage(window_,
            QStringLiteral("The folder \"%1\" cannot be written, so your progress cannot be kept there.")
                .arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    return true;
}

void ProgressSync::keepProgressInFolder()
{
    if (folder_.isEmpty()) {
        const int choice = askChoice(window_,
            QStringLiteral("Keep your progress in a folder as well as on this computer?\n\n"
                           "Choose a folder that a program such as Syncthing or Nextcloud keeps the same on each of "
                           "your computers, and choose it on each of them. Each computer writes a file of its own "
                           "there and reads the others': a question learned on one is learned on all."),
            { QStringLiteral("Choose Folder..."), QStringLiteral("Cancel") }, kKeepTitle);
        if (choice != 0)
            return;
    } else {
        const int choice = askChoice(window_,
            QStringLiteral("Your progress is kept in \"%1\" as well as on this computer. This computer writes its "
                           "grades to \"%2\" there.")
                .arg(QDir::toNativeSeparators(folder_),
                    QString::fromStdString(journal::journalName(device_.toStdString()))),
            { QStringLiteral("Choose Another Folder..."), QStringLiteral("Stop Keeping Progress There"),
                QStringLiteral("Cancel") },
            kKeepTitle);
        // Clears the setting, then useFolder with an empty folder drops the grade log and deletes
        // the watcher, and no merge is asked for.
        if (choice == 1) {
            const QString old = folder_;
            setProgressFolder(QString());
            useFolder(QString());
            showMessage(window_,
                QStringLiteral("Your progress is kept on this computer alone from now on. The files in \"%1\" are "
                               "left as they are.")
                    .arg(QDir::toNativeSeparators(old)));
            return;
        }
        if (choice != 0)
            return;
    }
    const std::optional<QString> chosen
        = chooseFolder(window_, kKeepTitle, folder_.isEmpty() ? QDir::homePath() : folder_);
    if (!chosen || !confirmFolder(*chosen))
        return;
    // Stored absolute, so the saved setting and the watched paths do not depend on the current
    // directory.
    const QString folder = QFileInfo(*chosen).absoluteFilePath();
    setProgressFolder(folder);
    // Problems are said again for the new folder, and merges are allowed again after an earlier
    // cancel.
    told_.clear();
    stopped_ = false;
    useFolder(folder);
}

} // namespace parlova::learning
