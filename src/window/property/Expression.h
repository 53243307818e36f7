#pragma once
// Numeric input of the property editor: numeric rows accept a small
// arithmetic expression ("1024/4", "2*(3+4)", "@16" for a square root)
// instead of a plain number.
//
// Precedence, loosest first: "+" and "-"; "/" and "%"; "*". So "8/2*2" is
// 8/(2*2). Unbalanced brackets give 0; a division, remainder or square root
// that cannot be taken fails the term that holds it, and a failed right
// operand only drops that operand ("5+1/0" is 5). Text after the expression
// that is no operator is ignored ("12abc" is 12).

#include <string>
#include <string_view>

// Removes and returns the first character of Text that is not a space (and
// the spaces before it); empty when nothing is left.
std::u16string NextToken(std::u16string& Text);

// The recursive evaluator: consumes characters from the front of Text.
// Level binds operators: 0 takes everything, 1000 only the next primary.
bool EvaluateTerm(std::u16string& Text, float& Result, int Level);

// Always succeeds; Result is 0 for unbalanced brackets or a failed expression.
bool EvaluateExpression(std::u16string_view Text, float& Result);
