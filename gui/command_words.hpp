#ifndef GUI_COMMAND_WORDS_HPP
#define GUI_COMMAND_WORDS_HPP

// The one quoting rule of the front-end's command texts, shared by the assembly of a command and
// the split of a (possibly edited) command into the argument vector that is started: words are
// separated by blanks or tabs; a word with a blank, a tab, '"' or '\' stands in double quotes,
// with '\"' and '\\' for a quote and a backslash inside them. Splitting an assembled command gives
// back exactly the words that went in.

#include <string>
#include <vector>

// the word in double quotes, its quotes and backslashes escaped
std::string quote_word(const std::string& word);
// the word as it is when it needs no quotes, else quoted
std::string command_word(const std::string& word);

// the words of a command; false when a quote is left open
bool split_command(const std::string& text, std::vector<std::string>* words);

#endif
