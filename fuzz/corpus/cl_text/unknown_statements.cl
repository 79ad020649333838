UNKNOWN
END
FOO/
BAR/baz,qux
   
,,,///
 GOTO/1,2,3
goto/1,2,3
GOTO/7,8,9
