// Double Commander's configuration edited as XML (see doublecmd_config.h).
#include "doublecmd_config.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>
#include <vector>

#include "platform/posix/file_io.h"

namespace arvfs {
namespace {

// The NUL-separated entries of a /proc file (cmdline, environ).
std::vector<std::string> ProcEntries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string entry; std::getline(in, entry, '\0');) out.push_back(entry);
  return out;
}

// The same folder, links and "." or ".." aside.
bool SameFolder(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The configuration folder a running Double Commander uses: the one its
// command line names (--config-dir=DIR or --config-dir DIR), else the
// default of its own environment.
std::string ConfigDirOf(const std::string& pid) {
  const std::vector<std::string> args = ProcEntries("/proc/" + pid + "/cmdline");
  for (std::size_t i = 1; i < args.size(); ++i) {
    static const std::string option = "--config-dir";
    if (args[i].rfind(option + "=", 0) == 0) return args[i].substr(option.size() + 1);
    if (args[i] == option && i + 1 < args.size()) return args[i + 1];
  }
  std::string xdg, home;
  for (const auto& v : ProcEntries("/proc/" + pid + "/environ")) {
    if (v.rfind("XDG_CONFIG_HOME=", 0) == 0) xdg = v.substr(16);
    if (v.rfind("HOME=", 0) == 0) home = v.substr(5);
  }
  if (!xdg.empty() && xdg[0] == '/') return xdg + "/doublecmd";
  return home + "/.config/doublecmd";
}

// The process id of a Double Commander of this user that runs on configDir
// (it writes its configuration back when it quits), or empty.
std::string DoubleCmdOn(const std::string& configDir) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return {};
  std::string found;
  const uid_t me = ::getuid();
  while (dirent* e = ::readdir(proc)) {
    const std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat st {};
    if (::stat(("/proc/" + pid).c_str(), &st) != 0 || st.st_uid != me) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "doublecmd" && SameFolder(ConfigDirOf(pid), configDir)) {
      found = pid;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

bool ReadWhole(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return static_cast<bool>(in) || in.eof();
}

// The copy of the configuration as it was, kept once: created exclusively,
// never through a link found at its name; an older copy stays.
bool KeepBackup(const std::string& path, const std::string& text, std::string& backup, std::string& why) {
  backup = path + ".arcavel-backup";
  if (arcavel::WriteNewFile(backup, text, 0600)) return true;
  struct stat st {};
  if (errno == EEXIST && ::lstat(backup.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;  // kept before
  why = "cannot write the copy " + backup + ": " + std::strerror(errno);
  return false;
}

constexpr unsigned kParse = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi |
                            pugi::parse_doctype | pugi::parse_ws_pcdata;
constexpr unsigned kSave = pugi::format_raw;

struct TLoaded {
  std::string Path, Text;
  pugi::xml_document Doc;
};

// The configuration read and checked; Status 1 with the reason when it
// cannot be changed now.
TDoubleCmdResult Load(const std::string& configDir, TLoaded& loaded) {
  loaded.Path = configDir + "/doublecmd.xml";
  if (const std::string pid = DoubleCmdOn(configDir); !pid.empty())
    return {1, "Double Commander (process " + pid + ") is running with the configuration in " + configDir +
                   ": quit it first (it writes its configuration back when it quits)"};
  if (!ReadWhole(loaded.Path, loaded.Text))
    return {1, "no Double Commander configuration at " + loaded.Path +
                   " (start Double Commander once and quit it, or name the folder with --config-dir)"};
  const pugi::xml_parse_result parsed = loaded.Doc.load_buffer(loaded.Text.data(), loaded.Text.size(), kParse);
  if (!parsed) return {1, loaded.Path + " is no XML Double Commander could read: " + parsed.description()};
  if (!loaded.Doc.child("doublecmd")) return {1, loaded.Path + " is no Double Commander configuration"};
  return {};
}

TDoubleCmdResult Save(TLoaded& loaded, const std::string& done) {
  // The root element as XML, between the file's own bytes before and after
  // it (the declaration, line ends: nothing else changes).
  std::ostringstream out;
  const std::size_t start = loaded.Text.find("<doublecmd"), end = loaded.Text.rfind("</doublecmd>");
  if (start != std::string::npos && end != std::string::npos && end > start) {
    out << loaded.Text.substr(0, start);
    loaded.Doc.child("doublecmd").print(out, "", kSave, pugi::encoding_utf8);
    out << loaded.Text.substr(end + 12);
  } else {
    loaded.Doc.save(out, "", kSave, pugi::encoding_utf8);
  }
  std::string why, backup;
  if (!KeepBackup(loaded.Path, loaded.Text, backup, why)) return {1, why};
  // Through a new file renamed over it (a link there keeps pointing at it),
  // with the file's own permissions.
  struct stat st {};
  const unsigned mode = ::stat(loaded.Path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0600;
  if (!arcavel::ReplaceFileAtomically(loaded.Path, out.str(), mode))
    return {1, "cannot write " + loaded.Path + ": " + std::strerror(errno)};
  return {0, done + " (the file as it was: " + backup + ")"};
}

// The indentation of a node's line, for a new sibling written in the same style.
std::string IndentBefore(const pugi::xml_node& node) {
  const pugi::xml_node before = node.previous_sibling();
  if (before.type() != pugi::node_pcdata) return {};
  const std::string text = before.value();
  const auto eol = text.rfind('\n');
  return eol == std::string::npos ? std::string() : text.substr(eol);
}

}  // namespace

std::string DoubleCmdConfigDir(const std::string& given) {
  if (!given.empty()) return given;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') return std::string(xdg) + "/doublecmd";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/doublecmd";
}

TDoubleCmdResult DoubleCmdInstall(const std::string& configDir, const std::string& name, const std::string& pluginPath) {
  TLoaded loaded;
  if (TDoubleCmdResult r = Load(configDir, loaded); r.Status != 0) return r;
  pugi::xml_node root = loaded.Doc.child("doublecmd");
  pugi::xml_node plugins = root.child("Plugins");
  if (!plugins) plugins = root.append_child("Plugins");
  pugi::xml_node wfx = plugins.child("WfxPlugins");
  if (!wfx) wfx = plugins.append_child("WfxPlugins");
  for (pugi::xml_node entry : wfx.children("WfxPlugin")) {
    if (std::string(entry.child_value("Name")) != name) continue;
    if (std::string(entry.child_value("Path")) == pluginPath)
      return {0, "already registered: " + name + " = " + pluginPath + " (nothing changed)"};
    entry.child("Path").text().set(pluginPath.c_str());
    return Save(loaded, "the entry " + name + " now points to " + pluginPath);
  }
  // A new entry after the last one, indented as the others are.
  const pugi::xml_node last = wfx.last_child().type() == pugi::node_pcdata ? wfx.last_child() : pugi::xml_node();
  std::string indent = "\n      ", inner = "\n        ";
  if (pugi::xml_node first = wfx.child("WfxPlugin")) {
    indent = IndentBefore(first);
    if (pugi::xml_node field = first.first_child(); field.type() == pugi::node_pcdata) {
      const std::string text = field.value();
      inner = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n'));
    }
  } else if (last) {
    const std::string text = last.value();
    indent = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n')) + "  ";
    inner = indent + "  ";
  }
  pugi::xml_node lead = last ? wfx.insert_child_before(pugi::node_pcdata, last) : wfx.append_child(pugi::node_pcdata);
  lead.set_value(indent.c_str());
  pugi::xml_node entry = last ? wfx.insert_child_before("WfxPlugin", last) : wfx.append_child("WfxPlugin");
  entry.append_attribute("Enabled") = "True";
  entry.append_child(pugi::node_pcdata).set_value(inner.c_str());
  entry.append_child("Name").text().set(name.c_str());
  entry.append_child(pugi::node_pcdata).set_value(inner.c_str());
  entry.append_child("Path").text().set(pluginPath.c_str());
  entry.append_child(pugi::node_pcdata).set_value(indent.c_str());
  if (!last) wfx.append_child(pugi::node_pcdata).set_value(indent.substr(0, indent.size() >= 2 ? indent.size() - 2 : 0).c_str());
  return Save(loaded, "registered " + name + " = " + pluginPath + " in " + loaded.Path);
}

TDoubleCmdResult DoubleCmdUninstall(const std::string& configDir, const std::string& name) {
  TLoaded loaded;
  if (TDoubleCmdResult r = Load(configDir, loaded); r.Status != 0) return r;
  pugi::xml_node wfx = loaded.Doc.child("doublecmd").child("Plugins").child("WfxPlugins");
  int removed = 0;
  for (pugi::xml_node entry = wfx.child("WfxPlugin"); entry;) {
    pugi::xml_node next = entry.next_sibling("WfxPlugin");
    if (std::string(entry.child_value("Name")) == name) {
      // The entry's own line goes with it.
      if (pugi::xml_node lead = entry.previous_sibling(); lead.type() == pugi::node_pcdata) wfx.remove_child(lead);
      wfx.remove_child(entry);
      ++removed;
    }
    entry = next;
  }
  if (removed == 0) return {0, "no entry " + name + " in " + loaded.Path + " (nothing changed)"};
  return Save(loaded, "removed " + name + " from " + loaded.Path);
}

}  // namespace arvfs
