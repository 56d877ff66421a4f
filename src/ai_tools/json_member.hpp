#pragma once
// Looking into another program's JSON file without trusting its shape.
#include <string>

#include <nlohmann/json.hpp>

namespace quenk::ai_tools {

// The member `key` of `obj`; nullptr when `obj` is null, not an object or
// has no such member.
inline const nlohmann::json* member(const nlohmann::json* obj, const char* key) {
  if (!obj || !obj->is_object()) return nullptr;
  auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}

// The member when it is a text, else nullptr.
inline const std::string* text_member(const nlohmann::json* obj, const char* key) {
  const nlohmann::json* v = member(obj, key);
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

}  // namespace quenk::ai_tools
