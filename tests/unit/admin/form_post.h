// What a browser posts for a rendered form: every enabled, named control
// with its value (checked boxes and radios only, the selected option of a
// select), so a test can submit a page as the operator would, after
// changing a few fields.
#ifndef KELMAR_TESTS_UNIT_ADMIN_FORM_POST_H_
#define KELMAR_TESTS_UNIT_ADMIN_FORM_POST_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "admin/console_page.h"

namespace kelmar::testing {

inline std::string HtmlUnescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},  {"&quot;", '"'},
        {"&#39;", '\''}, {"&#13;", '\r'}, {"&#10;", '\n'}};
    bool done = false;
    for (const auto& [name, c] : kEntities) {
      std::string n = name;
      if (text.compare(i, n.size(), n) == 0) {
        out += c;
        i += n.size() - 1;
        done = true;
        break;
      }
    }
    if (!done) out += text[i];
  }
  return out;
}

// The value of attribute `name` in a tag's text, and whether it is there.
inline bool TagAttribute(const std::string& tag, const std::string& name,
                         std::string* value) {
  size_t at = 0;
  while ((at = tag.find(" " + name, at)) != std::string::npos) {
    size_t end = at + 1 + name.size();
    if (end < tag.size() && tag[end] == '=' && end + 1 < tag.size() &&
        tag[end + 1] == '"') {
      size_t close = tag.find('"', end + 2);
      *value = HtmlUnescape(tag.substr(end + 2, close - end - 2));
      return true;
    }
    if (end >= tag.size() || tag[end] == ' ' || tag[end] == '>') {
      value->clear();
      return true;
    }
    at = end;
  }
  return false;
}

// The ordered (name, value) pairs a browser would submit.
class FormPost {
 public:
  explicit FormPost(const std::string& html) {
    size_t at = 0;
    std::string select;  // name of the open select, when enabled
    bool select_disabled = false;
    std::string first_option;
    bool selected_seen = false;
    while ((at = html.find('<', at)) != std::string::npos) {
      size_t end = html.find('>', at);
      std::string tag = html.substr(at, end - at + 1);
      at = end;
      std::string ignored, name, value, type;
      if (tag.rfind("<input", 0) == 0) {
        if (!TagAttribute(tag, "name", &name)) continue;
        if (TagAttribute(tag, "disabled", &ignored)) continue;
        TagAttribute(tag, "type", &type);
        TagAttribute(tag, "value", &value);
        if ((type == "checkbox" || type == "radio") &&
            !TagAttribute(tag, "checked", &ignored)) {
          continue;
        }
        if (type == "checkbox" && value.empty()) value = "on";
        pairs.emplace_back(name, value);
      } else if (tag.rfind("<select", 0) == 0) {
        TagAttribute(tag, "name", &select);
        select_disabled = TagAttribute(tag, "disabled", &ignored);
        first_option.clear();
        selected_seen = false;
      } else if (tag.rfind("<option", 0) == 0 && !select.empty()) {
        TagAttribute(tag, "value", &value);
        if (first_option.empty()) first_option = value;
        if (TagAttribute(tag, "selected", &ignored) && !select_disabled) {
          pairs.emplace_back(select, value);
          selected_seen = true;
        }
      } else if (tag.rfind("</select", 0) == 0) {
        if (!selected_seen && !select_disabled) {
          pairs.emplace_back(select, first_option);
        }
        select.clear();
      }
    }
  }

  // Sets the (first) value of `name`, adding it when absent.
  void Set(const std::string& name, const std::string& value) {
    for (auto& p : pairs) {
      if (p.first == name) {
        p.second = value;
        return;
      }
    }
    pairs.emplace_back(name, value);
  }
  // Removes every value of `name` (an unticked box).
  void Remove(const std::string& name) {
    std::erase_if(pairs, [&](const auto& p) { return p.first == name; });
  }
  void Add(const std::string& name, const std::string& value) {
    pairs.emplace_back(name, value);
  }
  std::string Get(const std::string& name) const {
    for (const auto& p : pairs) {
      if (p.first == name) return p.second;
    }
    return "";
  }

  ConsoleRequest Request(const std::string& path,
                         const std::string& csrf = "token") const {
    ConsoleRequest r;
    r.method = "POST";
    r.path = path;
    r.csrf = csrf;
    for (const auto& [name, value] : pairs) {
      r.fields.emplace(name, value);  // the first value stays
      r.lists[name].push_back(value);
    }
    return r;
  }

  std::vector<std::pair<std::string, std::string>> pairs;
};

}  // namespace kelmar::testing

#endif  // KELMAR_TESTS_UNIT_ADMIN_FORM_POST_H_
