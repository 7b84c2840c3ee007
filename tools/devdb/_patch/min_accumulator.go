// This file is compiled into the server's accumulators package (scripts/go-tools builds the server from a copy of its module with this file added): the server
// has no $min accumulator of $group, which the node's leader choice runs.

package accumulators

import (
	"errors"

	"github.com/FerretDB/FerretDB/internal/handler/common/aggregations"
	"github.com/FerretDB/FerretDB/internal/handler/handlererrors"
	"github.com/FerretDB/FerretDB/internal/types"
	"github.com/FerretDB/FerretDB/internal/util/iterator"
	"github.com/FerretDB/FerretDB/internal/util/lazyerrors"
)

func init() {
	Accumulators["$min"] = newMin
}

// minimum represents the $min accumulator: the smallest value of an expression over the group in
// BSON comparison order, ignoring null and missing values; null when no value remains.
type minimum struct {
	expression *aggregations.Expression
	constant   any
}

func newMin(args ...any) (Accumulator, error) {
	if len(args) != 1 {
		return nil, handlererrors.NewCommandErrorMsgWithArgument(
			handlererrors.ErrStageGroupUnaryOperator,
			"The $min accumulator is a unary operator",
			"$min (accumulator)",
		)
	}

	accumulator := new(minimum)
	if path, ok := args[0].(string); ok {
		expression, err := aggregations.NewExpression(path, nil)
		if err == nil {
			accumulator.expression = expression
			return accumulator, nil
		}
	}
	accumulator.constant = args[0]

	return accumulator, nil
}

// Accumulate implements Accumulator interface.
func (m *minimum) Accumulate(iter types.DocumentsIterator) (any, error) {
	defer iter.Close()

	var smallest any

	for {
		_, doc, err := iter.Next()
		if errors.Is(err, iterator.ErrIteratorDone) {
			break
		}
		if err != nil {
			return nil, lazyerrors.Error(err)
		}

		value := m.constant
		if m.expression != nil {
			if value, err = m.expression.Evaluate(doc); err != nil {
				continue // a missing field does not take part
			}
		}
		if value == nil || value == types.Null {
			continue
		}
		if smallest == nil || types.CompareOrder(value, smallest, types.Ascending) == types.Less {
			smallest = value
		}
	}

	if smallest == nil {
		return types.Null, nil
	}

	return smallest, nil
}

var _ Accumulator = (*minimum)(nil)
