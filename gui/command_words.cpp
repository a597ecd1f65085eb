/*
 * Puts words into command text and takes them out again. Quoting adds a backslash before each
 * quote and backslash, and split_command undoes it in one pass, with one flag for being inside a
 * word and one for being inside quotes.
 */
#include "gui/command_words.hpp"

std::string quote_word(const std::string& word)
{
  std::string text = "\"";
  for (char c : word)
  {
    if (c == '"' || c == '\\') text.push_back('\\');
    text.push_back(c);
  }
  return text + "\"";
}

std::string command_word(const std::string& word)
{
  // An empty word needs its quotes, since without them it would vanish at the split.
  if (word.empty() || word.find_first_of(" \t\"\\") != std::string::npos) return quote_word(word);
  return word;
}

bool split_command(const std::string& text, std::vector<std::string>* words)
{
  words->clear();
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); i++)
  {
    const char c = text[i];
    if (quoted)
    {
      if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
        word.push_back(text[++i]);
      else if (c == '"')
        quoted = false;
      else
        word.push_back(c);
    }
    else if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
    {
      if (in_word) words->push_back(word);
      word.clear();
      in_word = false;
    }
    else
    {
      // Set before the quote is looked at, so "" still yields an empty word.
      in_word = true;
      if (c == '"')
        quoted = true;
      else
        word.push_back(c);
    }
  }
  if (quoted) return false;
  if (in_word) words->push_back(word);
  return true;
}
