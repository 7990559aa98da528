// Stands in for the token client's native host in tests. It lives (as a link)
// in a test folder that also holds its instructions:
//   "reply"  the JSON it answers with (framed with its 4-byte length);
//   "mode"   how it answers: whole (default), split (in pieces with pauses),
//            hang (never answers), huge (announces and streams far too much),
//            short (announces more than it sends, then exits),
//            deaf (exits at once without reading its input);
// and it writes the request it was sent to "request".
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string Folder(const char* argv0) {
  const std::string self = argv0;
  const auto cut = self.find_last_of('/');
  return cut == std::string::npos ? "." : self.substr(0, cut);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Length(std::uint32_t n) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out;
}

void Put(const std::string& bytes) {
  std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::cout.flush();
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int, char** argv) {
  const std::string folder = Folder(argv[0]);
  std::string mode = Slurp(folder + "/mode");
  while (!mode.empty() && (mode.back() == '\n' || mode.back() == ' ')) mode.pop_back();
  if (mode == "deaf") return 0;  // leaves without reading a byte
  std::ofstream(folder + "/request", std::ios::binary) << std::cin.rdbuf();
  const std::string reply = Slurp(folder + "/reply");
  if (mode == "hang") {
    Pause(60000);
  } else if (mode == "huge") {
    Put(Length(0x7FFFFFFF));
    const std::string block(65536, 'x');
    for (int i = 0; i < 1024; ++i) Put(block);
  } else if (mode == "short") {
    Put(Length(static_cast<std::uint32_t>(reply.size()) + 100) + reply);
  } else if (mode == "split") {
    Put(Length(static_cast<std::uint32_t>(reply.size())));
    Pause(50);
    const std::size_t half = reply.size() / 2;
    Put(reply.substr(0, half));
    Pause(50);
    Put(reply.substr(half));
  } else {
    Put(Length(static_cast<std::uint32_t>(reply.size())) + reply);
  }
  return 0;
}
