#include "platform/launch_viewer.h"

#include "platform/desktop_associations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace lp {
namespace {

constexpr int kEditorQueryMs = 10000;

bool StartDetached(const QString& program, const QStringList& args, const QString& dir) {
  return QProcess::startDetached(program, args, dir);
}

ViewerLauncher& Launcher() {
  static ViewerLauncher launcher = StartDetached;
  return launcher;
}

// A desktop entry string value: \s \n \t \r \\ stand for their characters.
QString UnescapeValue(const QString& v) {
  QString out;
  out.reserve(v.size());
  for (qsizetype i = 0; i < v.size(); ++i) {
    QChar c = v[i];
    if (c == u'\\' && i + 1 < v.size()) {
      QChar n = v[++i];
      if (n == u's')
        out += u' ';
      else if (n == u'n')
        out += u'\n';
      else if (n == u't')
        out += u'\t';
      else if (n == u'r')
        out += u'\r';
      else if (n == u'\\')
        out += u'\\';
      else {
        out += c;
        out += n;
      }
    } else {
      out += c;
    }
  }
  return out;
}

// The Exec line of the [Desktop Entry] group, or empty when the entry cannot serve
// (missing, hidden, or needing a terminal we do not have).
QString DesktopEntryExec(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QString exec;
  bool inEntry = false;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.startsWith(u'[')) {
      inEntry = line == u"[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) continue;
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (key == u"Exec")
      exec = UnescapeValue(value);
    else if ((key == u"Terminal" || key == u"Hidden") && value == u"true")
      return {};
  }
  return exec;
}

bool ProgramExists(const QString& program) {
  if (program.contains(u'/')) return QFileInfo(program).isExecutable();
  return !QStandardPaths::findExecutable(program).isEmpty();
}

// The first desktop id in xdg-mime's answer.
QString AnsweredId(const QByteArray& answer) {
  return QString::fromUtf8(answer).trimmed().section(u'\n', 0, 0).section(u';', 0, 0).trimmed();
}

// Whether program is this very executable, under whatever id its entry was saved.
bool IsOwnProgram(const QString& program) {
  const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return false;
  const QString own = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  return !own.isEmpty() && QFileInfo(path).canonicalFilePath() == own;
}

// The command of the desktop entry with this id, with the file in place; empty when the entry
// is missing, cannot serve, names a program that is not there, or is LeafPress (*own is then
// set).
QStringList EntryCommand(const QString& id, const QString& file, bool* own = nullptr) {
  if (own) *own = id == QLatin1String(kOwnDesktopId);
  if (id == QLatin1String(kOwnDesktopId)) return {};
  const QString entry = FindDesktopEntry(id);
  if (entry.isEmpty()) return {};
  QStringList cmd = ExpandDesktopExec(DesktopEntryExec(entry), file);
  if (cmd.isEmpty() || !ProgramExists(cmd.first())) return {};
  if (IsOwnProgram(cmd.first())) {
    if (own) *own = true;
    return {};
  }
  return cmd;
}

// The editor when the desktop's default is not usable: the next registered application.
QStringList RegisteredEditorCommand(const QString& file) {
  for (const QString& id : MimeApplications(QStringLiteral("text/plain"))) {
    QStringList cmd = EntryCommand(id, file);
    if (!cmd.isEmpty()) return cmd;
  }
  return {};
}

// Without a usable desktop answer: a common graphical editor, else whatever opens the file,
// unless that would be LeafPress.
QStringList FallbackEditorCommand(const QString& file, bool openerAllowed) {
  for (const char* name : {"gnome-text-editor", "gedit", "kate", "kwrite", "mousepad", "pluma",
                           "xed", "featherpad", "leafpad"}) {
    const QString p = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!p.isEmpty()) return file.isEmpty() ? QStringList{p} : QStringList{p, file};
  }
  if (file.isEmpty() || !openerAllowed) return {};
  return {QStringLiteral("xdg-open"), file};
}

QByteArray OneLine(const QString& s) {
  return QString(s).replace(u'\n', u' ').toLocal8Bit();
}

void Start(QStringList cmd, const QString& file, const QString& directory,
           const ViewerFailure& onFailure) {
  if (cmd.isEmpty()) {
    std::fprintf(stderr, "leafpress: no text editor found for \"%s\"\n", OneLine(file).constData());
    if (onFailure) onFailure(QString());
    return;
  }
  const QString program = cmd.takeFirst();
  if (Launcher()(program, cmd, directory)) return;
  std::fprintf(stderr, "leafpress: cannot start the viewer \"%s\"\n", OneLine(program).constData());
  if (onFailure) onFailure(program);
}

// The editor once the desktop has named its default (an empty id when it named none).
QStringList EditorCommand(const QString& defaultId, const QString& file) {
  bool ownDefault = false;
  QStringList cmd = EntryCommand(defaultId, file, &ownDefault);
  if (cmd.isEmpty()) cmd = RegisteredEditorCommand(file);
  if (cmd.isEmpty()) cmd = FallbackEditorCommand(file, !ownDefault);
  return cmd;
}

// Asks the desktop for its text/plain application in a process of its own, so the window
// goes on handling events meanwhile (the answer may take seconds); then starts the editor.
void StartTextEditor(const QString& file, const QString& directory,
                     const ViewerFailure& onFailure) {
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (xdgMime.isEmpty()) {
    Start(EditorCommand(QString(), file), file, directory, onFailure);
    return;
  }
  auto* query = new QProcess(QCoreApplication::instance());
  auto done = [query, file, directory, onFailure](bool answered) {
    const QString id = answered ? AnsweredId(query->readAllStandardOutput()) : QString();
    query->deleteLater();
    Start(EditorCommand(id, file), file, directory, onFailure);
  };
  QObject::connect(query, &QProcess::finished, query,
                   [done](int code, QProcess::ExitStatus status) {
                     done(status == QProcess::NormalExit && code == 0);
                   });
  QObject::connect(query, &QProcess::errorOccurred, query, [done](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) done(false);  // no finished() follows
  });
  // An answer that does not come is given up; the kill ends in finished().
  QTimer::singleShot(kEditorQueryMs, query, [query] { query->kill(); });
  query->start(xdgMime,
               {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")});
}

}  // namespace

ViewerLauncher SetViewerLauncher(ViewerLauncher launcher) {
  if (!launcher) launcher = StartDetached;
  return std::exchange(Launcher(), std::move(launcher));
}

QStringList ExpandDesktopExec(const QString& exec, const QString& file) {
  // Split by the entry's quoting rules: blanks separate, double quotes group, and inside
  // quotes a backslash takes the next character literally.
  QStringList tokens;
  QString cur;
  bool have = false, quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == u'"')
        quoted = false;
      else if (c == u'\\' && i + 1 < exec.size())
        cur += exec[++i];
      else
        cur += c;
    } else if (c == u'"') {
      quoted = have = true;
    } else if (c == u' ' || c == u'\t') {
      if (have) tokens << cur;
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) tokens << cur;

  QStringList args;
  bool placed = false;
  for (const QString& t : tokens) {
    if (t == u"%f" || t == u"%F" || t == u"%u" || t == u"%U") {
      if (!file.isEmpty()) args << file;
      placed = true;
      continue;
    }
    QString out;
    bool hadCode = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
      if (t[i] == u'%' && i + 1 < t.size()) {
        if (t[i + 1] == u'%')
          out += u'%';
        else
          hadCode = true;  // never expanded inside another argument
        ++i;
      } else {
        out += t[i];
      }
    }
    if (!out.isEmpty() || !hadCode) args << out;
  }
  if (args.isEmpty()) return {};
  if (!placed && !file.isEmpty()) args << file;
  return args;
}

void LaunchViewer(Viewer viewer, const QString& path, const QString& directory,
                  const ViewerFailure& onFailure) {
  const QString base = directory.isEmpty() ? QDir::currentPath() : QDir(directory).absolutePath();
  // Absolute, so a leading "-" or a "scheme:" can never be read as an option or a URL.
  QString whole;
  if (!path.isEmpty())
    whole = path.startsWith(u'/') ? path : base.endsWith(u'/') ? base + path : base + u'/' + path;
  switch (viewer) {
    case Viewer::TextEditor:
      StartTextEditor(whole, directory, onFailure);
      return;
    case Viewer::PageOpener:
      Start({QStringLiteral("xdg-open"), whole.isEmpty() ? base : whole}, whole, directory,
            onFailure);
      return;
  }
}

}  // namespace lp
