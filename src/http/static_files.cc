// Static files of the web folder, the default page and page templates.
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "http/decoders.h"
#include "http/framing.h"
#include "http/web_server.h"
#include "platform/files.h"
#include "platform/text1252.h"

namespace kelmar {
namespace {

// The extension of the path as the client wrote it, in upper case: the
// file's kind is what the request says, so "img%2EPNG" has none.
std::string Extension(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return std::string();
  }
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return ext;
}

}  // namespace

std::string TWebServer::HtmlMerge(const std::string& page,
                                  const std::string& parameters,
                                  const HttpRequest& request,
                                  const std::string& query) {
  MergeValues values;
  values.parameters = parameters;
  values.nSocket = request.socket;
  values.query = query;
  values.cookie = request.cookie;
  std::string client = request.client_ip;
  values.client_ip = [client] { return client; };
  values.server_ip = server_ip;
  return kelmar::HtmlMerge(page, values);
}

HttpReply TWebServer::DefaultPage(const HttpRequest& request) {
  std::string content =
      "<html>\r\n<head>\r\n<title>Kelmar WebServer</title>\r\n</head>\r\n"
      "<body>\r\n<h1>Pagina por default Kelmar WebServer (v" +
      settings_.version + ")</h1>\r\n<p><a href='" + settings_.root +
      "reportes'>reportes</a></p></body>\r\n</html>";
  // The page is the file as written for this request. Rewriting a file that
  // already holds it changes nothing but costs a truncation, which the file
  // system may turn into a flush to disk on every request.
  //
  // Workers may serve "/" at the same moment: the new page is written
  // beside the old one and renamed over it, so a reader sees the old page
  // or the new one, never a truncated one. Each writer has its own
  // temporary name, so two writers never write the same file.
  auto read = [this] {
    UniqueFd fd = WebFolder(cDefPath).Open(cDefPage);
    return fd.valid() ? WebFolder::ReadAll(fd.get()) : std::string();
  };
  std::string page = read();
  if (page != content) {
    static std::atomic<unsigned> writes{0};
    std::string file = cDefPath + "/" + cDefPage;
    std::string temp = file + ".tmp" + std::to_string(::getpid()) + "_" +
                       std::to_string(writes.fetch_add(1));
    if (WriteWholeFile(temp, content).ok() && RenameFile(temp, file)) {
      page = content;
    } else {
      RemoveFile(temp);
      page = read();
    }
  }
  HttpReply reply;
  reply.action = HttpReply::Action::kSend;
  reply.data = "HTTP/1.0 200 OK\r\nServer: Kelmar WebServer 2.5.2\r\n\r\n" +
               HtmlMerge(page, std::string(), request);
  return reply;
}

HttpReply TWebServer::ServeStatic(const HttpRequest& request,
                                  const std::string& text) {
  HttpReply reply;
  // A request line without a path names nothing to serve.
  if (text.find('/') == std::string::npos) {
    reply.action = HttpReply::Action::kClose;
    return reply;
  }
  std::string target;
  {
    size_t slash = text.find('/');
    size_t blank = text.find(' ', slash);
    target =
        text.substr(slash, blank == std::string::npos ? blank : blank - slash);
  }
  size_t question = target.find('?');
  // `path` is the name as requested; `name` is it decoded, the one time the
  // request's escapes are decoded, and is what is opened. A name that leads
  // outside the web folder, or holds a NUL, opens nothing: it is missing.
  std::string path = Trim(target.substr(
      1, question == std::string::npos ? std::string::npos : question - 1));
  std::string query = question == std::string::npos
                          ? std::string()
                          : target.substr(question + 1);
  std::string name =
      path.find('%') == std::string::npos ? path : Trim(UNESCAPE(path));
  WebFolder folder(cDefPath);
  auto ends_in_slash = [](const std::string& p) {
    return !p.empty() && p.back() == '/';
  };
  auto add = [&](const char* tail) {
    path += tail;
    name += tail;
  };
  if (ends_in_slash(name) && folder.IsFile(name.substr(0, name.size() - 1))) {
    name.pop_back();
    if (ends_in_slash(path)) path.pop_back();
  } else if (ends_in_slash(name) && folder.IsFile(name + "index.html")) {
    add("index.html");
  } else if (folder.IsFile(name + "/index.html")) {
    add("/index.html");
  }
  uint64_t size = 0;
  UniqueFd file = folder.Open(name, &size);
  if (!file.valid() && !ends_in_slash(name)) {
    path = name = "error.HTM";
    file = folder.Open(name, &size);
  }

  std::string ext = Extension(path);
  std::string server = "Server: Kelmar WebServer (v" + settings_.version + ")";
  if (ext == "HTM" || ext == "HTML") {
    reply.action = HttpReply::Action::kSend;
    if (file.valid()) {
      // Pages are merged with the request's values, so they are read whole.
      std::string page =
          HtmlMerge(WebFolder::ReadAll(file.get()), query, request);
      reply.data = "HTTP/1.0 200 OK\r\n" + server +
                   "\r\nContent-type: text/html\r\n" +
                   ContentLengthLine(page.size()) + "\r\n\r\n" + page;
    } else {
      reply.data = cHtmlError;
    }
    return reply;
  }
  std::string type = ContentTypeFor(ext);
  if (type.empty() || !file.valid()) {
    // The folder as configured, as the operator knows it.
    LogTo("0unsoported.txt",
          {"archivo no existe : " + settings_.root + "/" + path});
    reply.action = HttpReply::Action::kClose;
    return reply;
  }
  reply.action = HttpReply::Action::kSend;
  reply.data = "HTTP/1.0 200 OK\r\n" + server + "\r\nContent-type: " + type +
               "\r\n" + ContentLengthLine(static_cast<size_t>(size)) +
               "\r\n\r\n";
  reply.file = std::move(file);
  reply.file_size = size;
  reply.file_name = cDefPath + "/" + name;
  return reply;
}

}  // namespace kelmar
