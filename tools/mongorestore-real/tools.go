//go:build tools

// Package tools pins the module that provides the restore tool, so that `go build` of its main
// package uses the versions recorded in go.sum.
package tools

import (
	_ "github.com/mongodb/mongo-tools/mongodump/main"
	_ "github.com/mongodb/mongo-tools/mongorestore/main"
)
