#include "ServiceConfig.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "DemoVideo.h"

namespace zenu {
namespace {

int ToInt(const std::string& key, const std::string& value) {
  size_t used = 0;
  int n = 0;
  try {
    n = std::stoi(value, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != value.size()) {
    throw std::invalid_argument("--" + key + " needs an integer, got \"" + value + "\"");
  }
  return n;
}

// 127.0.0.0/8 (in any form a resolver takes: "127.1", "2130706433"), ::1, ::ffff:127.x and
// the names "localhost" and "*.localhost", as written in --host or --public-host.
bool IsLoopback(std::string host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (host == "localhost") return true;
  if (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0) return true;
  in_addr v4{};
  if (::inet_aton(host.c_str(), &v4) != 0) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// It goes into every torrent as it stands, so it must be a URL a BitTorrent client announces to.
std::string CheckedTrackerUrl(const std::string& url) {
  const bool schemeOk =
      url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 || url.rfind("udp://", 0) == 0;
  const size_t hostStart = url.find("://") + 3;
  bool clean = url.size() <= 1024;
  for (unsigned char c : url) clean = clean && c > 0x20 && c < 0x7f;
  if (!schemeOk || !clean || url.size() <= hostStart || url[hostStart] == '/') {
    throw std::invalid_argument("--tracker \"" + url +
                                "\" is not a tracker URL (http://HOST:PORT/announce or "
                                "udp://HOST:PORT)");
  }
  return url;
}

struct UrlParts {
  std::string scheme;
  std::string host;
  int port = 0;
};

// "http(s)://HOST[:PORT][/]"; the host is checked by PublicHost.
UrlParts SplitPublicUrl(const std::string& url) {
  UrlParts parts;
  const size_t sep = url.find("://");
  const std::string bad = "--public-url \"" + url +
                          "\" is not a base URL (http://HOST[:PORT] or https://HOST[:PORT], no "
                          "path)";
  if (sep == std::string::npos) throw std::invalid_argument(bad);
  parts.scheme = url.substr(0, sep);
  for (char& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (parts.scheme != "http" && parts.scheme != "https") throw std::invalid_argument(bad);
  std::string rest = url.substr(sep + 3);
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.find_first_of("/?#@") != std::string::npos) throw std::invalid_argument(bad);
  const size_t close = rest.rfind(']');
  const size_t colon = rest.rfind(':');
  if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
    const std::string port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos)
      throw std::invalid_argument(bad);
    parts.port = std::stoi(port);
    if (parts.port < 1 || parts.port > 65535) throw std::invalid_argument(bad);
    rest = rest.substr(0, colon);
  }
  if (rest.empty()) throw std::invalid_argument(bad);
  parts.host = rest;
  return parts;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

void ServiceConfig::Set(const std::string& key, const std::string& value) {
  if (key == "host") {
    host = value;
  } else if (key == "port") {
    port = ToInt(key, value);
    if (port < 0 || port > 65535) throw std::invalid_argument("--port out of range");
  } else if (key == "data") {
    dataDir = value;
  } else if (key == "public-host") {
    publicHost = value;
  } else if (key == "public-url") {
    if (!value.empty()) SplitPublicUrl(value);
    publicUrl = value;
  } else if (key == "tls-cert") {
    tlsCert = value;
  } else if (key == "tls-key") {
    tlsKey = value;
  } else if (key == "threads") {
    threads = std::max(1, ToInt(key, value));
  } else if (key == "demo-movies") {
    catalogue.movies = std::max(1, ToInt(key, value));
  } else if (key == "demo-raters") {
    catalogue.demoRaters = std::max(0, ToInt(key, value));
  } else if (key == "demo-min-kib") {
    catalogue.minBytes = static_cast<uint64_t>(std::max(1, ToInt(key, value))) * 1024;
  } else if (key == "demo-max-kib") {
    catalogue.maxBytes = static_cast<uint64_t>(std::max(1, ToInt(key, value))) * 1024;
  } else if (key == "demo-video") {
    // "auto": the ffmpeg in PATH, if any; otherwise the tool's path, or empty for none.
    catalogue.videoTool = value == "auto" ? DemoVideo::FindTool() : value;
  } else if (key == "min-prediction") {
    planner.minPrediction = std::stod(value);
  } else if (key == "new-version") {
    update.newVersion = ToInt(key, value);
  } else if (key == "new-version-display") {
    update.newVersionDisplay = value;
  } else if (key == "new-version-function") {
    update.newVersionFunction = value;
  } else if (key == "abandon-version") {
    update.abandonVersion = ToInt(key, value);
  } else if (key == "abandon-version-display") {
    update.abandonVersionDisplay = value;
  } else if (key == "update-url") {
    update.updateUrl = value;
  } else if (key == "library") {
    if (value.empty()) throw std::invalid_argument("--library needs a folder");
    libraries.push_back(value);
  } else if (key == "rescan-minutes") {
    rescanMinutes = ToInt(key, value);
    if (rescanMinutes < 0 || rescanMinutes > 100000) {
      throw std::invalid_argument("--rescan-minutes out of range");
    }
  } else if (key == "ffprobe") {
    probeTool = value;
  } else if (key == "scan") {
    if (value != "1" && value != "true" && value != "yes") {
      throw std::invalid_argument("--scan takes no value");
    }
    scanOnly = true;
  } else if (key == "database") {
    database = value;
  } else if (key == "migrate") {
    if (value != "1" && value != "true" && value != "yes") {
      throw std::invalid_argument("--migrate takes no value");
    }
    migrateOnly = true;
  } else if (key == "tracker") {
    trackers.push_back(CheckedTrackerUrl(value));
  } else if (key == "tracker-whitelist") {
    if (value.empty()) throw std::invalid_argument("--tracker-whitelist needs a file");
    trackerWhitelist = value;
  } else if (key == "config") {
    LoadFile(value);
  } else {
    throw std::invalid_argument("unknown option --" + key);
  }
}

void ServiceConfig::LoadFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::invalid_argument("cannot read config file " + path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      throw std::invalid_argument(path + ":" + std::to_string(number) + ": expected key = value");
    }
    Set(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
}

std::string ServiceConfig::StoreTarget() const {
  return database.empty() ? dataDir + "/zenu.db" : database;
}

ServiceConfig ServiceConfig::FromArguments(const std::vector<std::string>& args) {
  ServiceConfig config;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!config.command.empty() || arg.rfind("--", 0) != 0 || arg.size() < 3) {
      // The first plain word starts an admin command; all that follows is its arguments.
      if (arg.rfind("-", 0) == 0 && config.command.empty()) {
        throw std::invalid_argument("unexpected argument " + arg);
      }
      config.command.push_back(arg);
      continue;
    }
    if (arg == "--scan") {
      config.scanOnly = true;
      continue;
    }
    if (arg == "--migrate") {
      config.migrateOnly = true;
      continue;
    }
    std::string key = arg.substr(2);
    std::string value;
    size_t eq = key.find('=');
    if (eq != std::string::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
    } else {
      if (i + 1 >= args.size()) throw std::invalid_argument("--" + key + " needs a value");
      value = args[++i];
    }
    config.Set(key, value);
  }
  return config;
}

std::string ServiceConfig::Usage() {
  return "usage: zenu-service [OPTION...]              serve\n"
         "       zenu-service [OPTION...] --scan       scan the libraries once, report, exit\n"
         "       zenu-service [OPTION...] movies       list the movies: id, title, year, kinds,\n"
         "                                             file, state\n"
         "       zenu-service [OPTION...] retire ID    stop offering movie ID\n"
         "       zenu-service [OPTION...] users        list the accounts: name, ratings, last\n"
         "                                             request\n"
         "       zenu-service [OPTION...] --migrate    bring the store's schema up to date, exit\n"
         "\n"
         "The reference service of Vadeko: accounts, ratings, the push choice, bulletin pages\n"
         "and web-seeded torrents of the films in the library folders, served in place.\n"
         "\n"
         "Options (also \"--key=value\"; later ones win):\n"
         "  --host ADDR              listening address (127.0.0.1)\n"
         "  --port N                 listening port (8088); 0 picks a free one\n"
         "  --public-host NAME       host name or address clients reach the service at, written\n"
         "                           into every torrent and page URL (default: --host; required\n"
         "                           when --host is 0.0.0.0 or ::; never a loopback address\n"
         "                           when --host is not one)\n"
         "  --public-url URL         http(s)://HOST[:PORT] clients reach the service at, written\n"
         "                           into every URL instead (behind a reverse proxy that\n"
         "                           terminates TLS: https://NAME); outranks --public-host\n"
         "  --tls-cert FILE          serve https only, with this PEM certificate (its chain\n"
         "                           after it); URLs then start with https://\n"
         "  --tls-key FILE           the certificate's PEM private key\n"
         "  --data DIR               the store: zenu.db, torrents/, demo content/ (zenu-data)\n"
         "  --database URL           keep accounts, ratings and pushes in PostgreSQL\n"
         "                           (postgresql://USER:PASSWORD@HOST:PORT/NAME) instead of\n"
         "                           zenu.db; several service processes may share it\n"
         "  --library DIR            a folder of films (.mkv .mp4 .avi .m4v .mov .wmv .ts .webm\n"
         "                           .mpg .mpeg .flv .rmvb), scanned with its subfolders and\n"
         "                           served in place; repeat for several; it must exist.\n"
         "                           Names like \"Title (2004).mkv\",\n"
         "                           \"Title.2004.1080p.BluRay.mkv\", \"Title (2004)/film.mkv\";\n"
         "                           a Kodi .nfo beside the film (same name, or movie.nfo in\n"
         "                           its own folder) gives title, year, genres and plot;\n"
         "                           \"poster.jpg\", \"folder.jpg\" or \"<film>-poster.jpg\" its\n"
         "                           poster; folders named after a genre give its kind; no\n"
         "                           kind: 剧情. Files under 2 MiB, samples, trailers, links\n"
         "                           leading outside the folder and unreadable files are skipped.\n"
         "  --rescan-minutes N       scan the libraries again every N minutes (10); 0: only at\n"
         "                           start and on SIGHUP\n"
         "  --ffprobe auto|PATH|none ffprobe for the playing time and container of films (auto:\n"
         "                           from PATH); without it films still import\n"
         "  --scan                   scan the libraries, print \"scan: added A, changed C,\n"
         "                           retired R, skipped S, unchanged U (T s)\", and exit\n"
         "  --threads N              HTTP worker threads (8)\n"
         "  --demo-movies N          size of the demo catalogue made on the first start of a\n"
         "                           store without --library (40)\n"
         "  --demo-raters N          made-up viewers who rate the demo catalogue (12)\n"
         "  --demo-min-kib N, --demo-max-kib N\n"
         "                           demo content size range in KiB (2048, 6144)\n"
         "  --demo-video auto|FFMPEG make demo content playable with ffmpeg\n"
         "  --min-prediction X       movies predicted below X are never pushed by rating (2.0)\n"
         "  --new-version N          NewVersionInternal of the update description (172)\n"
         "  --new-version-display TEXT, --new-version-function TEXT\n"
         "  --abandon-version N      AbandonVersionInternal (100)\n"
         "  --abandon-version-display TEXT\n"
         "  --update-url URL         UpdateUrl (this service's /download/ page)\n"
         "  --tracker URL            a BitTorrent tracker (opentracker: "
         "http://HOST:6969/announce)\n"
         "                           written into every torrent, also those made before; repeat\n"
         "                           for several (the first is asked first); none: clients find\n"
         "                           each other on their LAN only and fetch from the web seed\n"
         "  --tracker-whitelist FILE keep FILE listing the info hashes of the offered movies, one\n"
         "                           a line (opentracker's access.whitelist; send it SIGHUP to\n"
         "                           read it again)\n"
         "  --config FILE            \"key = value\" lines with the option names above (no\n"
         "                           dashes; \"library\" and \"tracker\" may repeat), '#' "
         "comments\n"
         "  --help                   this text\n"
         "\n"
         "Signals: SIGHUP scans the libraries again; SIGINT and SIGTERM stop the service.\n";
}

std::string ServiceConfig::PublicScheme() const {
  if (!publicUrl.empty()) return SplitPublicUrl(publicUrl).scheme;
  return Tls() ? "https" : "http";
}

int ServiceConfig::PublicPort() const {
  return publicUrl.empty() ? 0 : SplitPublicUrl(publicUrl).port;
}

void ServiceConfig::CheckTls() const {
  if (tlsCert.empty() != tlsKey.empty()) {
    throw std::invalid_argument(
        "--tls-cert and --tls-key go together: the certificate and its private key");
  }
}

std::string ServiceConfig::PublicHost() const {
  std::string name = publicUrl.empty() ? publicHost : SplitPublicUrl(publicUrl).host;
  if (name.empty()) {
    if (host == "0.0.0.0" || host == "::" || host == "[::]" || host.empty()) {
      throw std::invalid_argument(
          "--host " + host +
          " listens on every address: give --public-host, the name or address clients reach "
          "this service at, since it goes into every torrent and page URL");
    }
    name = host;
  }
  // It is written into URLs, XML attributes and pages as it stands.
  bool bracketed = name.size() > 2 && name.front() == '[' && name.back() == ']';
  const std::string body = bracketed ? name.substr(1, name.size() - 2) : name;
  const char* allowed = bracketed
                            ? "0123456789abcdefABCDEF:."
                            : "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-";
  if (body.empty() || body.size() > 253 || body.find_first_not_of(allowed) != std::string::npos ||
      body.front() == '-' || body.front() == '.') {
    throw std::invalid_argument(std::string(publicUrl.empty() ? "--public-host" : "--public-url") +
                                " \"" + name +
                                "\" is not a host name or address (no scheme, port or path; "
                                "IPv6 in brackets)");
  }
  if (!bracketed && name.find(':') != std::string::npos) {
    throw std::invalid_argument("--public-host: write IPv6 addresses in brackets");
  }
  if (IsLoopback(name) && !IsLoopback(host)) {
    throw std::invalid_argument(
        "--public-host " + name + " is this machine's own loopback address, but --host " +
        (host.empty() ? std::string("(every address)") : host) +
        " takes connections from other machines: they would be sent to themselves by every "
        "torrent and page URL. Give --public-host the name or address they reach this "
        "service at");
  }
  return name;
}

}  // namespace zenu
