// Making and deleting as a file manager does (F7, F8, a directory removed on
// its own), and forgetting a session's trusted certificate.
#include <iostream>

#include "commands/commands.h"
#include "find_data.h"

namespace arvfs {

namespace {

// Deletes a directory as a file manager does: its content first (what the
// plugin lists of it), then the directory itself.
int RemoveTree(TContext& ctx, const std::string& dir) {
  int rc = kExitOk;
  const std::vector<TEntry> entries = ListDir(ctx, dir, false);
  for (const auto& [name, isDir] : entries) {
    const std::string child = dir + "/" + name;
    if (isDir) {
      rc = Worse(rc, RemoveTree(ctx, child));
    } else {
      std::u16string host = ToHostPath(child);
      const bool gone = ctx.Api.FsDeleteFileW(host.data()) != 0;
      std::cout << (gone ? "ok" : "failed") << '\t' << TerminalText(Utf8ToUtf16(child)) << '\n';
      if (!gone) rc = Worse(rc, kExitFailed);
    }
  }
  std::u16string host = ToHostPath(dir);
  const bool gone = ctx.Api.FsRemoveDirW(host.data()) != 0;
  std::cout << (gone ? "ok" : "failed") << '\t' << TerminalText(Utf8ToUtf16(dir)) << '\n';
  return gone ? rc : kExitFailed;
}

}  // namespace

// F7: a new directory (a session in the sessions folder, a safe box or group
// inside a session).
int CommandMkdir(TContext& ctx, const std::vector<std::string>& args) {
  const std::string path = Resolve(ctx.Cwd, args[0]);
  if (const int rc = Reach(ctx, ParentOf(path), false); rc != kExitOk) return rc;
  std::u16string host = ToHostPath(path);
  bool made;
  {
    const TOperation operation(ctx, ParentOf(path), FS_STATUS_OP_MKDIR);
    made = ctx.Api.FsMkDirW(host.data()) != 0;
  }
  std::cout << (made ? "ok" : "failed") << '\t' << TerminalText(Utf8ToUtf16(path)) << '\n' << std::flush;
  return made ? kExitOk : kExitFailed;
}

// F8 of entries (files; directories with -r) as one delete operation.
int CommandRm(TContext& ctx, const std::vector<std::string>& args) {
  bool recursive = false;
  std::vector<std::string> paths;
  for (const auto& a : args) {
    if (a == "-r") recursive = true;
    else paths.push_back(Resolve(ctx.Cwd, a));
  }
  if (paths.empty()) {
    std::cerr << "arvfs: usage: rm [-r] PATH...\n";
    return kExitUsage;
  }
  const std::string dir = ParentOf(paths[0]);
  // The folder as on screen: a file manager knows files from folders by its
  // panel (read once in a load).
  if (const int rc = ReachOnce(ctx, dir); rc != kExitOk) return rc;
  const std::vector<TEntry> listed = ctx.Listed[dir];
  int rc = kExitOk;
  const TOperation operation(ctx, dir, FS_STATUS_OP_DELETE);
  for (const auto& path : paths) {
    const std::string name = LastName(path);
    const auto entry = std::find_if(listed.begin(), listed.end(), [&](const TEntry& e) { return e.Name == name; });
    const bool isDir = entry != listed.end() && entry->IsDir;
    const std::string shown = TerminalText(Utf8ToUtf16(path));
    if (entry == listed.end() && dir == "/" &&
        std::any_of(listed.begin(), listed.end(), [&](const TEntry& e) { return e.Name == name + ".<ARV>"; })) {
      std::cout << "failed\t" << shown << '\n';
      std::cerr << "arvfs: " << shown << " is a session's folder: rm '" << shown << ".<ARV>' deletes the session\n";
      rc = Worse(rc, kExitFailed);
      continue;
    }
    if (isDir && !recursive) {
      std::cout << "failed\t" << shown << '\n';
      std::cerr << "arvfs: " << shown << " is a directory: rm -r deletes it with its content\n";
      rc = Worse(rc, kExitFailed);
      continue;
    }
    if (isDir) {
      rc = Worse(rc, RemoveTree(ctx, path));
      continue;
    }
    std::u16string host = ToHostPath(path);
    const bool gone = ctx.Api.FsDeleteFileW(host.data()) != 0;
    std::cout << (gone ? "ok" : "failed") << '\t' << shown << '\n';
    if (!gone && entry == listed.end()) std::cerr << "arvfs: no such entry: " << shown << '\n';
    if (!gone) rc = Worse(rc, kExitFailed);
  }
  std::cout << std::flush;
  return rc;
}

// The removal of a directory on its own (what a move does after it emptied one).
int CommandRmdir(TContext& ctx, const std::vector<std::string>& args) {
  const std::string path = Resolve(ctx.Cwd, args[0]);
  if (const int rc = Reach(ctx, ParentOf(path), false); rc != kExitOk) return rc;
  std::u16string host = ToHostPath(path);
  const bool gone = ctx.Api.FsRemoveDirW(host.data()) != 0;
  std::cout << (gone ? "ok" : "failed") << '\t' << TerminalText(Utf8ToUtf16(path)) << '\n' << std::flush;
  return gone ? kExitOk : kExitFailed;
}

// Forgets the certificate trusted for a session, so that the next sign-in
// shows the server's certificate and asks (after the server's key changed):
// the session's properties through the host's prompts, every value kept and
// the plugin's question whether to forget the certificate answered yes.
int CommandForgetCertificate(TContext& ctx, const std::vector<std::string>& args) {
  const std::string path = Resolve("/", args[0]);
  const std::string session = path.substr(1, path.find('/', 1) == std::string::npos ? std::string::npos
                                                                                      : path.find('/', 1) - 1);
  std::string entry = session;
  if (entry.size() < 6 || entry.compare(entry.size() - 6, 6, ".<ARV>") != 0) entry += ".<ARV>";
  if (const int rc = ReachOnce(ctx, "/"); rc != kExitOk) return rc;
  const auto& root = ctx.Listed["/"];
  if (session.empty() ||
      std::none_of(root.begin(), root.end(), [&](const TEntry& e) { return !e.IsDir && SameName(e.Name, entry); })) {
    std::cerr << "arvfs: no such session: " << TerminalText(Utf8ToUtf16(args[0])) << '\n';
    return kExitFailed;
  }
  const int asked = ctx.Host.Requests();
  ctx.Host.AnswerFirst({"", "", "", "yes"});
  const std::int32_t result = Execute(ctx, "/" + entry, u"properties", nullptr);
  const int questions = ctx.Host.Requests() - asked;
  ctx.Host.DropOwnAnswers();
  if (result != FS_EXEC_OK || ctx.Host.ErrorsLogged() > 0) {
    std::cout << "error\n";
    return kExitFailed;
  }
  // Three prompts (address, user, domain) and the question: a fourth request
  // means a certificate was trusted and is now forgotten.
  std::cout << (questions >= 4 ? "forgotten" : "no certificate was trusted") << '\t'
            << TerminalText(Utf8ToUtf16(session)) << '\n';
  return kExitOk;
}

}  // namespace arvfs
